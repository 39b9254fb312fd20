#include "apps/launcher/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace launcher {
namespace {

// Opens the lock file for locking: read-write, made when missing; an existing file on storage
// that cannot be written is opened to read (flock needs no write access). Close-on-exec, so that
// a program the launcher runs (a browser for the store page) never inherits the lock.
int OpenLockFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

core::Result<DataFolderLock> DataFolderLock::Acquire(const std::filesystem::path& dataFolder) {
  const std::filesystem::path file = dataFolder / kFileName;
  std::error_code ignored;
  std::filesystem::create_directories(dataFolder, ignored);  // a failure shows in the open below
  const int fd = OpenLockFile(file);
  if (fd < 0) {
    return DataFolderLock(-1, "cannot lock the data folder " + dataFolder.string() + " (" + file.filename().string() +
                                  ": " + std::strerror(errno) + "); starting without the lock");
  }
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return DataFolderLock(fd, {});
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) {
    return core::Error("another launcher is running on the data folder " + dataFolder.string() +
                       "; this one exits without touching it (close the other, or give this one --data-dir)");
  }
  return DataFolderLock(-1, "cannot lock the data folder " + dataFolder.string() + " (" + std::strerror(error) +
                                "); starting without the lock");
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _problem(std::move(other._problem)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = std::exchange(other._fd, -1);
    _problem = std::move(other._problem);
  }
  return *this;
}

// Closing the file's only descriptor releases the lock.
DataFolderLock::~DataFolderLock() {
  if (_fd >= 0) ::close(_fd);
}

}  // namespace launcher
