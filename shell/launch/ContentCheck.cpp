/*
 * Remembers how long a package's list of unrepaired files is at construction; Since() later
 * compares lengths and logs the entries added in between.
 */
#include "shell/launch/ContentCheck.h"

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Log.h"

namespace {

std::vector<std::string> UnrepairedOf(const std::string& packageName) {
  const auto package = assets::AssetSystem::TryGetPackage(packageName);
  // Without such a package the list counts as empty, giving a mark of 0.
  return package ? package->UnrepairedFiles() : std::vector<std::string>{};
}

}  // namespace

ContentCheck::ContentCheck(std::string packageName) : _packageName(std::move(packageName)) {
  _mark = UnrepairedOf(_packageName).size();
}

ContentCheck::Finding ContentCheck::Since() const {
  const auto unrepaired = UnrepairedOf(_packageName);
  if (unrepaired.size() <= _mark) return Finding::Intact;
  // With a mark of 2 and 4 entries now, entries 2 and 3 are logged.
  for (std::size_t i = _mark; i < unrepaired.size(); ++i)
    engine::Log::Error("content: " + unrepaired[i] + " is damaged or missing and could not be fetched again");
  return Finding::Unrepaired;
}
