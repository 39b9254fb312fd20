#include "platform/assets/DownloadCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/DurableFile.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

// Checks the size and digest a hash found for the open file.
CheckOutcome Verify(const TrailingHash::Hashed& hashed, std::uint64_t size, const std::string& sha256) {
  if (!hashed.error.empty()) return {hashed.error};
  struct stat info {};
  if (::fstat(hashed.fd, &info) != 0) return {std::string("cannot read the downloaded file: ") + std::strerror(errno)};
  if (static_cast<std::uint64_t>(info.st_size) != size || hashed.bytes != size)
    return {"size mismatch (" + std::to_string(hashed.bytes) + " bytes, expected " + std::to_string(size) + ")"};
  if (hashed.sha256 != sha256) return {"SHA-256 mismatch"};
  return {};
}

// Renames `temp` to `final`; whatever else than a file stands under the final name (a folder)
// gives way to the file. What stands there is looked at only when the rename fails, so a
// download into an empty cache costs one call per file.
void MoveIntoPlace(const fs::path& temp, const fs::path& final, std::error_code& error) {
  fs::rename(temp, final, error);
  if (!error) return;
  std::error_code looked;
  if (const auto status = fs::symlink_status(final, looked); !fs::exists(status) || fs::is_regular_file(status)) return;
  fs::remove_all(final, looked);
  fs::rename(temp, final, error);
}

}  // namespace

TrailingHash::Continuation CheckedFiles::Check(std::shared_ptr<CheckedFiles> self, FileToCheck file) {
  return [self = std::move(self), file = std::move(file)](const TrailingHash::Hashed& hashed) {
    CheckOutcome outcome = Verify(hashed, file.size, file.sha256);
    std::error_code error;
    if (file.validators) fs::remove(*file.validators, error);
    if (outcome.ok()) return self->Move({file.index, file.temp, file.final});
    fs::remove(file.temp, error);  // refused: the next try starts over
    self->Put(file.index, std::move(outcome));
  };
}

void CheckedFiles::Take(std::vector<std::pair<std::size_t, CheckOutcome>>& into) {
  std::lock_guard lock(_mutex);
  into.insert(into.end(), std::make_move_iterator(_done.begin()), std::make_move_iterator(_done.end()));
  _done.clear();
}

void CheckedFiles::Put(std::size_t index, CheckOutcome outcome) {
  std::lock_guard lock(_mutex);
  _done.emplace_back(index, std::move(outcome));
}

void CheckedFiles::Move(Moving file) {
  {
    std::lock_guard lock(_mutex);
    _waiting.push_back(std::move(file));
    if (_moving) return;  // the worker that moves files takes this one too
    _moving = true;
  }
  for (;;) {
    std::vector<Moving> batch;
    {
      std::lock_guard lock(_mutex);
      if (_waiting.empty()) {
        _moving = false;
        return;
      }
      batch.swap(_waiting);
    }
    auto outcomes = MoveBatch(batch);
    std::lock_guard lock(_mutex);
    for (auto& outcome : outcomes) _done.push_back(std::move(outcome));
  }
}

int CheckedFiles::Flush(const std::vector<Moving>& batch) const {
#if defined(__linux__)
  // The bundle folder is on the file system of the temporary files (they are renamed into it).
  (void)batch;
  const int fd = ::open(_bundles.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
#else
  for (const Moving& file : batch) {
    const int fd = ::open(file.temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (result != 0) return result;
  }
  return 0;
#endif
}

std::vector<std::pair<std::size_t, CheckOutcome>> CheckedFiles::MoveBatch(const std::vector<Moving>& batch) const {
  std::vector<std::pair<std::size_t, CheckOutcome>> outcomes;
  // Nothing is renamed before its bytes are on the storage.
  if (const int flushError = Flush(batch); flushError != 0) {
    std::error_code error;
    for (const Moving& file : batch) {
      outcomes.emplace_back(
          file.index, CheckOutcome{std::string("cannot flush the file to the storage: ") + std::strerror(flushError), true});
      fs::remove(file.temp, error);
    }
    return outcomes;
  }
  std::vector<std::size_t> moved;
  for (const Moving& file : batch) {
    std::error_code error;
    MoveIntoPlace(file.temp, file.final, error);
    if (!error) {
      moved.push_back(file.index);
      continue;
    }
    outcomes.emplace_back(file.index, CheckOutcome{"cannot move the file into the cache: cannot move " +
                                                       file.temp.filename().string() + " into place: " + error.message(),
                                                   true});
    fs::remove(file.temp, error);
  }
  const int flushed = moved.empty() ? 0 : core::SyncFolder(_bundles);
  for (const std::size_t index : moved)
    outcomes.emplace_back(index, flushed == 0 ? CheckOutcome{}
                                              : CheckOutcome{"cannot move the file into the cache: cannot flush the folder of " +
                                                                 _bundles.string() + ": " + std::strerror(flushed),
                                                             true});
  return outcomes;
}

}  // namespace assets::detail
