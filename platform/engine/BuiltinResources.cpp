/*
 * Turns a resource name into a file below one root folder and reads that file whole. Find, Load
 * and, through Load, LoadText all rely on Locate, which tests the name's text first, then searches
 * the disk, then checks where the match really lies. Find drops the reason for a failure, while
 * the loads return it. The root is the only state and these methods don't change it, so each call
 * looks at the disk afresh.
 */
#include "platform/engine/BuiltinResources.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/core/Try.h"
#include "platform/engine/Log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Why `path` may not be looked up, or empty when it may.
std::string_view RefusalOf(std::string_view path) {
  // This test comes first because front() needs a non-empty view.
  if (path.empty()) return "is empty";
  if (path.front() == '/') return "is absolute";
  if (path.find('\0') != std::string_view::npos) return "contains a NUL";
  if (path.find('\\') != std::string_view::npos) return "contains a backslash";
  // Matches two dots anywhere, so a harmless name such as "a..b" is refused too.
  if (path.find("..") != std::string_view::npos) return "contains \"..\"";
  return {};
}

// True when `file`, with every symbolic link resolved, lies below the resolved `root`.
bool IsInside(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path realFile = fs::canonical(file, ec);
  if (ec) return false;
  // Compares whole path elements, not characters: with root /app/res, /app/res/en.txt passes, but
  // /app/res2/en.txt differs at the last root element and fails. The root itself fails as well,
  // having nothing left after the match.
  const auto [rootEnd, fileAt] =
      std::mismatch(realRoot.begin(), realRoot.end(), realFile.begin(), realFile.end());
  return rootEnd == realRoot.end() && fileAt != realFile.end();
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

BuiltinResources::BuiltinResources(std::filesystem::path root) : _root(std::move(root)) {}

std::optional<std::filesystem::path> BuiltinResources::Find(std::string_view path) const {
  auto file = Locate(path);
  if (!file) return std::nullopt;
  return std::move(file).value();
}

core::Result<std::filesystem::path> BuiltinResources::Locate(std::string_view path) const {
  const std::string printable(path.substr(0, path.find('\0')));
  if (const std::string_view refusal = RefusalOf(path); !refusal.empty()) {
    const std::string error = "built-in resources: refused the path \"" + printable + "\": it " + std::string(refusal);
    Log::Warning(error);
    return core::Error(error);
  }
  const fs::path wanted = _root / fs::path(path);
  std::optional<fs::path> found;
  if (IsFile(wanted)) {
    found = wanted;
  } else {
    // Keeps any dots in the name, so "lang.v1" can find "lang.v1.txt". A trailing slash leaves it
    // empty and skips the scan.
    const std::string stem = wanted.filename().string();
    std::error_code ec;
    std::vector<fs::path> matches;
    if (!stem.empty()) {
      // With the error code, a missing folder ends the scan without matches instead of throwing.
      for (fs::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end;
           it.increment(ec)) {
        const fs::path& candidate = it->path();
        if (candidate.filename().has_extension() && candidate.stem() == stem && IsFile(candidate))
          matches.push_back(candidate);
      }
    }
    // Directory order is unspecified, so taking the smallest path keeps the choice stable: en.json
    // wins over en.txt.
    if (!matches.empty()) found = *std::min_element(matches.begin(), matches.end());
  }
  if (!found) return core::Error("no built-in resource \"" + printable + "\" in " + _root.string());
  if (!IsInside(_root, *found)) {
    const std::string error = "built-in resources: refused \"" + printable + "\": it leads outside " + _root.string();
    Log::Warning(error);
    return core::Error(error);
  }
  return std::move(*found);
}

core::Result<std::vector<std::uint8_t>> BuiltinResources::Load(std::string_view path) const {
  const std::filesystem::path file = SHELL_TRY(Locate(path));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // A failed open also leaves the bytes empty, so is_open() tells it from an empty file, which
  // loads successfully.
  if (!in.is_open() || in.bad()) {
    const std::string error = "built-in resources: cannot read " + file.string();
    Log::Warning(error);
    return core::Error(error);
  }
  return bytes;
}

core::Result<std::string> BuiltinResources::LoadText(std::string_view path) const {
  const auto bytes = SHELL_TRY(Load(path));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace engine
