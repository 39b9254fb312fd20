/*
 * Remembers how long a package's damaged-file list is before a stage, then judges only the entries
 * added after that mark.
 */
#include "shell/launch/ContentCheck.h"

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Log.h"

namespace {

// A package that cannot be found yields an empty list, so its mark is 0.
std::vector<assets::DamagedFile> DamagedFilesOf(const std::string& packageName) {
  const auto package = assets::AssetSystem::TryGetPackage(packageName);
  return package ? package->DamagedFiles() : std::vector<assets::DamagedFile>{};
}

}  // namespace

ContentCheck::ContentCheck(std::string packageName) : _packageName(std::move(packageName)) {
  _mark = DamagedFilesOf(_packageName).size();
}

ContentCheck::Finding ContentCheck::Since() const {
  const auto damaged = DamagedFilesOf(_packageName);
  if (damaged.size() <= _mark) return Finding::Intact;
  // With a mark of 2 and 5 entries, indexes 2 to 4 are examined; one built-in file outweighs any
  // cached ones.
  for (std::size_t i = _mark; i < damaged.size(); ++i) {
    if (!damaged[i].builtin) continue;
    engine::Log::Error("content: the built-in copy's " + damaged[i].file +
                       " is damaged; the installation must be repaired");
    return Finding::Fatal;
  }
  return Finding::Repairable;
}
