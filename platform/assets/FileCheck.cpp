// Package files read and checked against their manifest entries (Internal.h): the size from the
// open file first, then the SHA-256 of each piece right after it is read, so the bytes are read
// from the disk once and hashed while they are still in the processor's cache.
//
// Not thread-bound: plain functions of the files they read (bundles open on the main thread and
// on the asset system's workers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

CheckedFile ReadCheckedFile(const fs::path& file, std::uint64_t size, std::string_view sha256) {
  CheckedFile out;
  auto fail = [&](FileFault fault, const std::string& why) {
    out.bytes.clear();
    out.fault = fault;
    out.error = why;
    return std::move(out);
  };
  const Descriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (descriptor.fd < 0) return fail(errno == ENOENT ? FileFault::Missing : FileFault::Damaged, std::strerror(errno));
  struct stat info {};
  if (::fstat(descriptor.fd, &info) != 0) return fail(FileFault::Damaged, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(FileFault::Damaged, "not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) != size)
    return fail(FileFault::Damaged,
                "size " + std::to_string(info.st_size) + " bytes, the manifest says " + std::to_string(size));
  out.bytes.resize(static_cast<std::size_t>(size));
  crypto::Sha256 hasher;
  if (!ReadHashed(descriptor.fd, out.bytes.data(), out.bytes.size(), hasher))
    return fail(FileFault::Damaged, errno ? std::strerror(errno) : "shorter than its size");
  if (crypto::HexEncode(hasher.Finish()) != sha256) return fail(FileFault::Damaged, "SHA-256 mismatch");
  return out;
}

}  // namespace assets::detail
