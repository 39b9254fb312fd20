/*
 * Loads raw bytes into a pooled loader by one of two paths. The base class calls Init during an
 * acquire, and Init either reads a file on the spot or starts a routine that polls a URL loader
 * once per frame. On success both paths set Bytes before OnFinish, because the callbacks run
 * inside it. DoDispose later gives the URL loader back.
 */
#include "shell/loader/HotBytesLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/engine/Log.h"
#include "platform/web/Transfer.h"

namespace LoaderEngine {

namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int error) {
  throw std::filesystem::filesystem_error(what, std::filesystem::path(path),
                                          std::error_code(error, std::generic_category()));
}

// Closes a file descriptor on every path.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<HotBytesLoader> HotBytesLoader::Load(const std::string& path, LoaderMode loaderMode) {
  return AutoNew<HotBytesLoader>(path, {}, false, {core::Value(loaderMode)});
}

HotBytesLoader::ByteArray HotBytesLoader::LoadSync(const std::string& url) { return ReadAllBytes(url); }

HotBytesLoader::ByteArray HotBytesLoader::ReadAllBytes(const std::string& resPath) {
  // A plain read-only open: it takes no lock, so others may read and write the file meanwhile.
  FileDescriptor file{::open(resPath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) ThrowFileError("cannot open file", resPath, errno);
  struct stat info{};
  if (::fstat(file.fd, &info) != 0) ThrowFileError("cannot read file", resPath, errno);
  // A read-only open also succeeds on a directory, so the type is checked here; every non-regular
  // file is reported as EISDIR.
  if (!S_ISREG(info.st_mode)) ThrowFileError("not a regular file", resPath, EISDIR);
  ByteArray bytes;
  // The size only saves reallocations; the loop decides the real length.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // Read to the end, whatever length the file has by then.
  unsigned char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the call before it read anything, so the same read is repeated.
      if (errno == EINTR) continue;
      ThrowFileError("cannot read file", resPath, errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void HotBytesLoader::Init(const std::string& url, const std::vector<core::Value>& args) {
  AbstractResourceLoader::Init(url, args);
  // A first argument that does not convert to a LoaderMode also means Async.
  _loaderMode = args.empty() ? LoaderMode::Async : args[0].AsEnum<LoaderMode>().value_or(LoaderMode::Async);
  _readError.clear();
  if (_loaderMode == LoaderMode::Sync) {
    ReadNow();
    return;
  }
  engine::Component* host = RoutineHost();
  if (!host) {
    engine::Log::Error("byte loader has no routine host; the load fails: " + url);
    OnFinish({});
    return;
  }
  host->StartRoutine(LoadThroughUrl(Self<HotBytesLoader>()));
}

void HotBytesLoader::ReadNow() {
  std::shared_ptr<const ByteArray> bytes;
  // The base class pools the loader before Init, so an exception escaping here would leave an
  // entry that never completes.
  try {
    bytes = std::make_shared<const ByteArray>(ReadAllBytes(Url()));
  } catch (const std::exception& e) {
    _readError = e.what();
    engine::Log::Warning("byte loader could not read its file: " + _readError);
  }
  Bytes = bytes;
  // Failure must be an empty std::any, since one wrapping a null pointer still has a value and
  // would count as success. A file of 0 bytes gives a non-null, empty array and succeeds.
  OnFinish(bytes ? std::any(bytes) : std::any{});
}

engine::Routine HotBytesLoader::LoadThroughUrl(std::shared_ptr<HotBytesLoader> self) {
  const FinishGuard finishes(self);
  self->_wwwLoader = WWWLoader::Load(self->Url());
  // The URL loader is kept here as well: DoDispose may release the member meanwhile.
  const std::shared_ptr<WWWLoader> url = self->_wwwLoader;
  while (!url->IsCompleted()) {
    self->SetProgress(url->Progress());
    co_await engine::NextFrame{};
  }
  if (url->IsSuccess()) {
    const auto& transfer = std::any_cast<const std::shared_ptr<web::Transfer>&>(url->ResultObject());
    const std::string& body = transfer->Body();
    self->Bytes = std::make_shared<const ByteArray>(body.begin(), body.end());
    self->OnFinish(std::any(self->Bytes));
  } else {
    self->OnFinish({});
  }
}

void HotBytesLoader::DoDispose() {
  // The move leaves the member null, so a second call releases nothing.
  if (auto url = std::move(_wwwLoader)) url->Release();
}

}  // namespace LoaderEngine
