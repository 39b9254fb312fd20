// DataFolderLock: one launcher per data folder.
//
// Acquire() takes an advisory lock (flock) on the file "launcher.lock" in the data folder, making
// the folder and the file when they are missing, and the lock is held while the object lives. The
// system drops it when the process ends, however it ends, so a launcher that was killed leaves no
// stale lock behind. A second launcher on the same folder (another process, or another
// RunLauncher in this one: each lock is an open file of its own) is refused at once, before it
// reads or writes anything there, so two starts never share a cache or a preferences file.
//
// A folder where the lock file can be neither made nor opened (read-only storage) gives a lock
// that holds nothing, with the reason: the start goes on and meets the same storage in its own
// steps, whose tips name it. Any thread; one object per acquisition.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "platform/core/Result.h"

namespace launcher {

class DataFolderLock {
 public:
  // The lock file's name in the data folder.
  static constexpr const char* kFileName = "launcher.lock";

  // Takes the lock of `dataFolder`. The error, when another launcher holds it, is the message
  // for the person who started this one.
  static core::Result<DataFolderLock> Acquire(const std::filesystem::path& dataFolder);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  ~DataFolderLock();

  // True when the lock is held; false when the folder could not be locked (Problem() says why).
  bool Holds() const { return _fd >= 0; }
  const std::string& Problem() const { return _problem; }

 private:
  DataFolderLock(int fd, std::string problem) : _fd(fd), _problem(std::move(problem)) {}
  int _fd = -1;
  std::string _problem;
};

}  // namespace launcher
