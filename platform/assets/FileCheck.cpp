// Package files read and checked against their manifest entries (Internal.h): the size from the
// open file first, then the SHA-256 of each piece right after it is read, so the bytes are read
// from the disk once and hashed while they are still in the processor's cache. PiecewiseCheck
// does the same check a piece at a time without keeping the bytes (the package's file check).
//
// Not thread-bound: plain functions of the files they read (bundles open on the main thread and
// on the asset system's workers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/assets/Internal.h"
#include "platform/crypto/Crypto.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 1 << 20;  // bytes read and hashed at a time

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly `length` bytes at the descriptor's position into `into`, hashing them; false
// (and errno, or 0 for a file that ended early) when it cannot.
bool ReadHashed(int fd, std::uint8_t* into, std::size_t length, crypto::Sha256& hasher) {
  for (std::size_t at = 0; at < length;) {
    const ssize_t n = ::read(fd, into + at, std::min(kPiece, length - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    hasher.Update(std::span<const std::uint8_t>(into + at, static_cast<std::size_t>(n)));
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `file` for its check: a regular file of `size` bytes; else (closed again) why not.
struct Opened {
  int fd = -1;
  FileFault fault = FileFault::None;
  std::string error;
};
Opened OpenForCheck(const fs::path& file, std::uint64_t size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {-1, errno == ENOENT ? FileFault::Missing : FileFault::Damaged, std::strerror(errno)};
  Descriptor closeOnFault{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {-1, FileFault::Damaged, std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return {-1, FileFault::Damaged, "not a regular file"};
  if (static_cast<std::uint64_t>(info.st_size) != size)
    return {-1, FileFault::Damaged,
            "size " + std::to_string(info.st_size) + " bytes, the manifest says " + std::to_string(size)};
  closeOnFault.fd = -1;
  return {fd, FileFault::None, {}};
}

}  // namespace

CheckedFile ReadCheckedFile(const fs::path& file, std::uint64_t size, std::string_view sha256) {
  CheckedFile out;
  auto fail = [&](FileFault fault, const std::string& why) {
    out.bytes.clear();
    out.fault = fault;
    out.error = why;
    return std::move(out);
  };
  const Opened opened = OpenForCheck(file, size);
  if (opened.fault != FileFault::None) return fail(opened.fault, opened.error);
  const Descriptor descriptor{opened.fd};
  out.bytes.resize(static_cast<std::size_t>(size));
  crypto::Sha256 hasher;
  if (!ReadHashed(descriptor.fd, out.bytes.data(), out.bytes.size(), hasher))
    return fail(FileFault::Damaged, errno ? std::strerror(errno) : "shorter than its size");
  if (crypto::HexEncode(hasher.Finish()) != sha256) return fail(FileFault::Damaged, "SHA-256 mismatch");
  return out;
}

PiecewiseCheck::PiecewiseCheck(fs::path file, std::uint64_t size, std::string sha256)
    : _file(std::move(file)), _size(size), _sha256(std::move(sha256)) {}

PiecewiseCheck::~PiecewiseCheck() {
  if (_fd >= 0) ::close(_fd);
}

bool PiecewiseCheck::Fail(FileFault fault, std::string why) {
  _fault = fault;
  _error = std::move(why);
  return true;
}

bool PiecewiseCheck::Continue(std::uint64_t budget, std::vector<std::uint8_t>& buffer) {
  if (!_hasher) {
    Opened opened = OpenForCheck(_file, _size);
    if (opened.fault != FileFault::None) return Fail(opened.fault, std::move(opened.error));
    _fd = opened.fd;
    _hasher = std::make_unique<crypto::Sha256>();
    // Read once, front to back: the kernel may drop each page as soon as it is hashed.
    ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  if (buffer.size() < kPiece) buffer.resize(kPiece);
  for (std::uint64_t read = 0; read < budget && _done < _size;) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, _size - _done));
    if (!ReadHashed(_fd, buffer.data(), length, *_hasher))
      return Fail(FileFault::Damaged, errno ? std::strerror(errno) : "shorter than its size");
    _done += length;
    read += length;
  }
  if (_done < _size) return false;
  if (crypto::HexEncode(_hasher->Finish()) != _sha256) return Fail(FileFault::Damaged, "SHA-256 mismatch");
  return true;
}

}  // namespace assets::detail
