// The cache folder's file helpers of a package (Internal.h): listing a bundle folder, and writing
// or moving a file in so that it is either there whole or not at all, also after a power loss.
//
// Not thread-bound: plain functions of the files they touch (the initialisation lists the
// folders on the asset system's worker; the manifest update writes on the main thread).
#include <cstring>
#include <fstream>

#include "platform/assets/Internal.h"
#include "platform/core/DurableFile.h"

namespace assets {

namespace fs = std::filesystem;

namespace detail {

std::unordered_map<std::string, std::uint64_t> ScanFolder(const fs::path& folder) {
  std::unordered_map<std::string, std::uint64_t> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    const auto size = it->file_size(e);
    if (!e) files.emplace(it->path().filename().string(), size);
  }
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
