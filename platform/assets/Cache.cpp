// The cache folder's file helpers of a package (Internal.h): listing a bundle folder, and writing
// or moving a file in so that it is either there whole or not at all, also after a power loss.
//
// The cache's bundle folder is listed from its directory entries alone, without a look at each
// file: a file gets in only by a rename after it passed its size and SHA-256 checks, its name
// carries that hash, and every read checks it again before its bytes are used (a file that fails
// is removed and fetched again). So a listing of a hundred thousand files costs one pass over the
// folder, not a hundred thousand file look-ups. The built-in copy, which nothing of ours wrote,
// is listed with sizes.
//
// Not thread-bound: plain functions of the files they touch (the initialisation lists the
// folders on the asset system's worker; the manifest update writes on the main thread).
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "platform/assets/Internal.h"
#include "platform/core/DurableFile.h"

namespace assets {

namespace fs = std::filesystem;

namespace detail {

FileTable ScanFolder(const fs::path& folder, FolderSizes sizes) {
  FileTable files;
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return files;
  const int fd = ::dirfd(directory);
  // The directory's own size bounds its names' bytes on file systems that keep entries in blocks,
  // where an entry takes some 80 bytes or more: room made from it once spares most of a large
  // folder's growth (room for names never written costs untouched pages only).
  struct stat self {};
  if (::fstat(fd, &self) == 0 && self.st_size > 0) {
    const auto bytes = static_cast<std::size_t>(self.st_size);
    files.reserve(bytes / 96, bytes);
  }
  while (const dirent* entry = ::readdir(directory)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // The entry's type says "regular file" without a look at the file; a link (followed, as a
    // path would be) or a file system that leaves the type out needs the look.
    const bool typed = entry->d_type == DT_REG;
    if (!typed && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    std::uint64_t size = kSizeNotRead;
    if (!typed || sizes == FolderSizes::Read) {
      struct stat info {};
      if (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
      if (sizes == FolderSizes::Read) size = static_cast<std::uint64_t>(info.st_size);
    }
    files.set(name, size);
  }
  ::closedir(directory);
  return files;
}

std::uint64_t ReadSequence(const fs::path& root) {
  std::ifstream in(SequenceFile(root));
  std::uint64_t sequence = 0;
  return in >> sequence ? sequence : 0;
}

core::Result<void> WriteSequence(const fs::path& root, std::uint64_t sequence) {
  return WriteFileAtomically(SequenceFile(root), TempFolder(root), std::to_string(sequence) + "\n");
}

core::Result<void> RenameDurably(const fs::path& from, const fs::path& to) {
  std::error_code e;
  fs::rename(from, to, e);
  if (e) return core::Error("cannot move " + from.filename().string() + " into place: " + e.message());
  if (const int error = core::SyncFolder(to.parent_path()); error != 0)
    return core::Error("cannot flush the folder of " + to.string() + ": " + std::strerror(error));
  return {};
}

core::Result<void> WriteFileAtomically(const fs::path& file, const fs::path& tempFolder, std::string_view bytes) {
  std::error_code e;
  fs::create_directories(tempFolder, e);
  fs::create_directories(file.parent_path(), e);
  const fs::path temp = tempFolder / (file.filename().string() + ".writing");
  if (const int error = core::WriteAndSync(temp, bytes); error != 0) {
    fs::remove(temp, e);
    return core::Error("cannot write " + temp.string() + ": " + std::strerror(error));
  }
  auto moved = RenameDurably(temp, file);
  if (!moved) fs::remove(temp, e);
  return moved;
}

}  // namespace detail

}  // namespace assets
