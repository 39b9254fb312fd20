/*
 * Turns a content folder into the first scene's package source. Both checks come before either
 * change, so a failure leaves the asset system and the launch component as they were.
 */
#include "apps/launcher/ContentSource.h"

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Log.h"
#include "shell/launch/GameStart.h"

namespace launcher {

std::optional<std::string> PlayContentSource(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return "--content-source " + folder.string() + ": not a folder";
  GameStart* launch = GameStart::self();
  if (!launch) return "--content-source: the first scene has no GameStart component";
  // Made absolute so that a later change of working directory cannot redirect the package.
  assets::AssetSystem::SetContentSourceFolder("DefaultPackage", std::filesystem::absolute(folder, error));
  launch->playMode = static_cast<std::int32_t>(assets::PlayMode::EditorSimulation);
  engine::Log::Info("content: playing the content source folder " + folder.string() + " (play mode 0)");
  return std::nullopt;
}

}  // namespace launcher
