/*
 * Carries the debug flag and the content folder from the command line into the loaded scene's
 * GameStart, and the folder also into the asset system.
 */
#include "apps/launcher/FirstSceneOptions.h"

#include <filesystem>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Log.h"
#include "shell/launch/GameStart.h"

namespace launcher {

core::Result<void> ApplyFirstSceneOptions(const LauncherOptions& options) {
  // With neither option given, a scene without a GameStart is no error.
  if (!options.debug && !options.contentSource) return {};
  GameStart* launch = GameStart::self();
  if (!launch) return core::Error("--debug and --content-source need a first scene with a GameStart component");
  if (options.debug) launch->IsDebug = true;
  if (const auto& folder = options.contentSource) {
    std::error_code error;
    // With the error code passed, a missing folder gives false here instead of throwing.
    if (!std::filesystem::is_directory(*folder, error))
      return core::Error("--content-source " + folder->string() + ": not a folder");
    // Made absolute, so a relative folder no longer depends on the working directory.
    assets::AssetSystem::SetContentSourceFolder("DefaultPackage", std::filesystem::absolute(*folder, error));
    launch->playMode = static_cast<std::int32_t>(assets::PlayMode::EditorSimulation);
    engine::Log::Info("content: playing the content source folder " + folder->string() + " (play mode 0)");
  }
  return {};
}

}  // namespace launcher
