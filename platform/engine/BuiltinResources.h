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
// symbolic link) to a place outside the folder.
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

namespace engine {

class BuiltinResources {
 public:
  // Serves the files below `root` (which need not exist: every lookup then finds nothing).
  explicit BuiltinResources(std::filesystem::path root);

  // The file that `path` names, or no value when there is none or the path is refused.
  std::optional<std::filesystem::path> Find(std::string_view path) const;
  // The bytes of the resource `path`, or no value (missing, refused, or unreadable).
  std::optional<std::vector<std::uint8_t>> Load(std::string_view path) const;
  // The resource `path` as text (its bytes unchanged), or no value.
  std::optional<std::string> LoadText(std::string_view path) const;

  // The folder served.
  const std::filesystem::path& Root() const { return _root; }

 private:
  std::filesystem::path _root;
};

}  // namespace engine
