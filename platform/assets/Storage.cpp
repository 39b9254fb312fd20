// The room a download needs on the cache's file system, what that file system has, and which
// write errors mean the storage (not the network) failed a download (Internal.h).
//
// Not thread-bound: plain functions of the file system they ask.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/assets/Internal.h"

namespace assets::detail {

namespace {

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t block) {
  return block ? (bytes + block - 1) / block * block : bytes;
}

}  // namespace

StorageRoom MeasureRoom(const std::filesystem::path& folder, std::span<const std::uint64_t> remaining) {
  StorageRoom room;
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) {
    room.problem = "cannot ask the file system of " + folder.string() + ": " + std::strerror(errno);
    return room;
  }
  const std::uint64_t block = info.f_frsize ? info.f_frsize : info.f_bsize;
  for (const std::uint64_t bytes : remaining) room.needed += RoundUp(bytes, block);
  room.needed += kStorageMargin;
  room.free = static_cast<std::uint64_t>(info.f_bavail) * block;
  room.readOnly = (info.f_flag & ST_RDONLY) != 0 || ::access(folder.c_str(), W_OK) != 0;
  if (room.readOnly)
    room.problem = folder.string() + " cannot be written: " + std::strerror((info.f_flag & ST_RDONLY) ? EROFS : errno);
  else if (room.free < room.needed)
    room.problem = "not enough storage: " + std::to_string(room.needed) + " bytes needed (with a margin of " +
                   std::to_string(kStorageMargin) + "), " + std::to_string(room.free) + " free";
  return room;
}

bool IsStorageError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
      return true;
    default:
      return false;
  }
}

}  // namespace assets::detail
