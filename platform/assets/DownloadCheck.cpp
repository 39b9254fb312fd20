#include "platform/assets/DownloadCheck.h"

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

}  // namespace

TrailingHash::Continuation CheckedFiles::Check(std::shared_ptr<CheckedFiles> self, FileToCheck file) {
  return [self = std::move(self), file = std::move(file)](const TrailingHash::Hashed& hashed) {
    CheckOutcome outcome = Verify(hashed, file.size, file.sha256);
    std::error_code error;
    if (file.validators) fs::remove(*file.validators, error);
    if (outcome.ok()) {
      // Each file flushes on its own check job, so that the flushes of files checked at once
      // overlap; the mover then only renames.
      const int flushError = ::fsync(hashed.fd) == 0 ? 0 : errno;
      return self->Move({file.index, file.temp, file.final, flushError});
    }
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

std::vector<std::pair<std::size_t, CheckOutcome>> CheckedFiles::MoveBatch(const std::vector<Moving>& batch) const {
  std::vector<std::pair<std::size_t, CheckOutcome>> outcomes;
  std::vector<std::size_t> moved;
  for (const Moving& file : batch) {
    std::error_code error;
    if (file.flushError != 0) {
      outcomes.emplace_back(
          file.index, CheckOutcome{std::string("cannot flush the file to the storage: ") + std::strerror(file.flushError), true});
      fs::remove(file.temp, error);
      continue;
    }
    // Whatever else stands under the file's name (a folder, a link) gives way to the file.
    if (const auto status = fs::symlink_status(file.final, error); fs::exists(status) && !fs::is_regular_file(status))
      fs::remove_all(file.final, error);
    fs::rename(file.temp, file.final, error);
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
