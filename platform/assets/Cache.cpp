// The cache folder's file helpers of a package (Internal.h): listing a bundle folder and writing
// a file so that it is either there whole or not at all.
//
// Not thread-bound: plain functions of the files they touch (the initialisation lists the
// folders on the asset system's worker; the manifest update writes on the main thread).
#include <fstream>

#include "platform/assets/Internal.h"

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

core::Result<void> WriteFileAtomically(const fs::path& file, const fs::path& tempFolder, std::string_view bytes) {
  std::error_code e;
  fs::create_directories(tempFolder, e);
  fs::create_directories(file.parent_path(), e);
  const fs::path temp = tempFolder / (file.filename().string() + ".writing");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(temp, e);
      return core::Error("cannot write " + temp.string());
    }
  }
  fs::rename(temp, file, e);
  if (e) {
    const std::string reason = e.message();
    fs::remove(temp, e);
    return core::Error("cannot move " + temp.string() + " into place: " + reason);
  }
  return {};
}

}  // namespace detail

}  // namespace assets
