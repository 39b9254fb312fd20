// A small file system for one test: a tmpfs of a given size mounted over a folder, where the
// test may mount (as root, or with the capability to); it can be resized or made read-only, and
// it is unmounted when the test ends. Where mounting is not allowed, Mounted() is false and
// Why() says why, so the test skips with that message.
//
// Main thread only.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallFileSystem {
 public:
  SmallFileSystem(std::filesystem::path folder, std::uint64_t bytes) : _folder(std::move(folder)) {
    std::filesystem::create_directories(_folder);
    _mounted = Mount(0, bytes);
  }
  ~SmallFileSystem() {
    if (_mounted) ::umount2(_folder.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return _mounted; }
  const std::string& Why() const { return _why; }

  // Gives the file system a new size, keeping its files; false (and Why()) when it cannot.
  bool Resize(std::uint64_t bytes) { return Mount(MS_REMOUNT, bytes); }
  // Makes it read-only (or writable again).
  bool SetReadOnly(bool readOnly) { return Mount(MS_REMOUNT | (readOnly ? MS_RDONLY : 0), _bytes); }
  // Bytes free for files now.
  std::uint64_t Free() const {
    struct statvfs info {};
    return ::statvfs(_folder.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize : 0;
  }
  // Takes all but `leave` of the free bytes with a file of its own.
  bool Fill(std::uint64_t leave) {
    const std::uint64_t take = Free() > leave ? Free() - leave : 0;
    const int fd = ::open((_folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = take == 0 || ::posix_fallocate(fd, 0, static_cast<off_t>(take)) == 0;
    ::close(fd);
    return ok;
  }

 private:
  bool Mount(unsigned long flags, std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", _folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags, options.c_str()) != 0) {
      _why = "cannot mount a tmpfs on " + _folder.string() + ": " + std::strerror(errno);
      return false;
    }
    _bytes = bytes;
    return true;
  }

  std::filesystem::path _folder;
  std::uint64_t _bytes = 0;
  bool _mounted = false;
  std::string _why;
};

}  // namespace testing_support
