#include "platform/assets/TrailingHash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/assets/Worker.h"

namespace assets::detail {

namespace {

// Bytes read and hashed at a time: few calls, and a piece still in the processor's cache when it
// is hashed right after the read.
constexpr std::size_t kPiece = 256 * 1024;
// Bytes one job hashes before the job queues its successor behind the other jobs of the workers.
constexpr std::uint64_t kShare = 16ull << 20;
// Bytes after which the hashed part of the file is handed to the storage's write-back: small
// enough that a file of a MiB starts its write-back while it still arrives (the flush before it
// enters the cache then finds it mostly written), large enough for few calls on a big file.
constexpr std::uint64_t kWriteBackStep = 512 * 1024;

}  // namespace

std::shared_ptr<TrailingHash> TrailingHash::Start(std::string file, std::uint64_t present) {
  std::shared_ptr<TrailingHash> hash(new TrailingHash(std::move(file), present));
  if (present > 0) {
    std::lock_guard lock(hash->_mutex);
    hash->QueueLocked();
  }
  return hash;
}

TrailingHash::TrailingHash(std::string file, std::uint64_t present)
    : _file(std::move(file)), _written(present) {}

TrailingHash::~TrailingHash() {
  if (_fd >= 0) ::close(_fd);
}

void TrailingHash::Written(std::uint64_t fileBytes) {
  std::lock_guard lock(_mutex);
  if (fileBytes <= _written) return;
  _written = fileBytes;
  // A job for a piece's worth at least: small writes would wake a worker for little each.
  if (_written - _caughtUp >= kPiece) QueueLocked();
}

void TrailingHash::Finish(Continuation then) {
  std::lock_guard lock(_mutex);
  _then = std::move(then);
  QueueLocked();
}

void TrailingHash::Cancel() {
  std::lock_guard lock(_mutex);
  _cancelled = true;
  _then = nullptr;
}

void TrailingHash::QueueLocked() {
  if (_queued || _cancelled) return;
  _queued = true;
  Worker::Shared().Post([self = shared_from_this()] { self->Run(); });
}

void TrailingHash::Run() {
  std::uint64_t share = 0;
  for (;;) {
    std::uint64_t until = 0;
    bool finishing = false;
    {
      std::lock_guard lock(_mutex);
      if (_cancelled) {
        _queued = false;
        return;
      }
      finishing = static_cast<bool>(_then);
      until = finishing ? UINT64_MAX : _written;
      // Caught up with the writer (or unable to read): the next Written() or Finish() queues a job.
      if (!finishing && (_hashed >= until || !_error.empty())) {
        _queued = false;
        _caughtUp = _hashed;
        return;
      }
      if (share >= kShare) {
        Worker::Shared().Post([self = shared_from_this()] { self->Run(); });  // stays queued
        return;
      }
    }
    const long n = _error.empty() ? HashPiece(until) : -1;
    if (n > 0) {
      share += static_cast<std::uint64_t>(n);
      StartWriteBack();
      continue;
    }
    // The file's end, or an error: the end of the hash once no more bytes come.
    if (finishing) return Deliver();
    if (n == 0) {
      // Fewer bytes than the writer said (never, from the web client): wait for Finish(), which
      // reads to the end whatever Written() said.
      std::lock_guard lock(_mutex);
      if (!_then) {
        _queued = false;
        _caughtUp = _hashed;
        return;
      }
    }
  }
}

long TrailingHash::HashPiece(std::uint64_t until) {
  if (_fd < 0) {
    _fd = ::open(_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
      _error = std::string("cannot read the downloaded file: ") + std::strerror(errno);
      return -1;
    }
  }
  // One buffer per worker thread, whichever file it hashes.
  thread_local std::vector<std::uint8_t> buffer(kPiece);
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, until - _hashed));
  for (;;) {
    const ssize_t n = ::pread(_fd, buffer.data(), want, static_cast<off_t>(_hashed));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      _error = std::string("cannot read the downloaded file: ") + std::strerror(errno);
      return -1;
    }
    if (!_sha) _sha.emplace();
    _sha->Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    _hashed += static_cast<std::uint64_t>(n);
    return static_cast<long>(n);
  }
}

void TrailingHash::StartWriteBack() {
  if (_hashed - _writtenBack < kWriteBackStep) return;
  // Asks the kernel to start writing the hashed bytes to the storage, without waiting for it: a
  // big file is then mostly on the storage when its transfer ends, instead of all of it waiting
  // for the flush before the file may enter the cache.
#if defined(__linux__)
  ::sync_file_range(_fd, static_cast<off_t>(_writtenBack), static_cast<off_t>(_hashed - _writtenBack),
                    SYNC_FILE_RANGE_WRITE);
#endif
  _writtenBack = _hashed;
}

void TrailingHash::Deliver() {
  Continuation then;
  {
    std::lock_guard lock(_mutex);
    then = std::move(_then);
    _then = nullptr;
    _cancelled = true;  // done: nothing queues another job
    _queued = false;
  }
  if (!then) return;  // cancelled meanwhile
  Hashed hashed;
  if (_error.empty()) {
    hashed.fd = _fd;
    hashed.bytes = _hashed;
    if (!_sha) _sha.emplace();  // an empty file
    hashed.sha256 = crypto::HexEncode(_sha->Finish());
  } else {
    hashed.error = _error;
  }
  _sha.reset();
  then(hashed);
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

}  // namespace assets::detail
