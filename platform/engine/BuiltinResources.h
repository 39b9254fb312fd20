// engine::BuiltinResources: the read-only files shipped beside the program (its Resources/ folder).
//
// Game code names a resource by its path below the folder without the file's extension, as in
// "I18N/lang", "I18N/en" or "Scenes/Launcher". A lookup takes the file of exactly that path when
// there is one, else the file in that folder whose name without its last extension equals the
// last segment ("I18N/en" finds I18N/en.txt); when several match, the first in sorted order
// wins. A file is read whole at once.
//
// Names come from content and game code, so they are checked: an absolute path, "..", a
// backslash or a NUL is refused with a warning, and so is a file that resolves (through a
// symbolic link) to a place outside the folder. A load gives the bytes or an error that says why
// there are none (missing, refused, unreadable); only a refusal or a failed read is also logged,
// since a missing resource is an answer callers ask for.
//
// Read-only: safe to use from any thread. Not the asset packages (platform/assets), which serve
// content that is downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace engine {

class BuiltinResources {
 public:
  // Serves the files below `root` (which need not exist: every lookup then finds nothing).
  explicit BuiltinResources(std::filesystem::path root);

  // The file that `path` names, or no value when there is none or the path is refused.
  std::optional<std::filesystem::path> Find(std::string_view path) const;
  // The bytes of the resource `path`, or why there are none (missing, refused, or unreadable).
  core::Result<std::vector<std::uint8_t>> Load(std::string_view path) const;
  // The resource `path` as text (its bytes unchanged), or why there is none.
  core::Result<std::string> LoadText(std::string_view path) const;

  // The folder served.
  const std::filesystem::path& Root() const { return _root; }

 private:
  // The file that `path` names, or why there is none (a refusal is logged too).
  core::Result<std::filesystem::path> Locate(std::string_view path) const;

  std::filesystem::path _root;
};

}  // namespace engine
