/*
 * Checks that a content package can supply what the hand-over needs. MissingRequiredContent asks
 * the given package for each location and collects the absent ones; CheckRequiredContent runs it
 * on the default package and turns the result into a bool, a log line and a tip. Nothing is loaded
 * here, so a found location says nothing about its contents.
 */
#include "shell/patch/RequiredContent.h"

#include <cstdint>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Package.h"
#include "platform/engine/Log.h"
#include "shell/common/GameConfig.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"

namespace {

constexpr std::int32_t kIncompleteContentText = 70000233;  // {0}: what is missing

}  // namespace

std::vector<std::string> MissingRequiredContent(const assets::Package& package) {
  std::vector<std::string> missing;
  const std::string scene(GameConfig::START_SCENE_NAME);
  if (!package.CheckLocationValid(scene)) missing.push_back(scene);
  const std::string code = std::string(GameConfig::META_DATA_DLL_PATH) + std::string(GameConfig::GAMEPLAY_DLL_NAME);
  // The plain name is reported once, when neither form is found.
  if (!package.CheckLocationValid(code) && !package.CheckLocationValid(code + ".bytes")) missing.push_back(code);
  return missing;
}

bool CheckRequiredContent() {
  const std::shared_ptr<assets::Package> package = assets::AssetSystem::DefaultPackage();
  std::vector<std::string> missing;
  // A null package takes the same failure path, with a description instead of a location.
  if (package) missing = MissingRequiredContent(*package);
  else missing = {"the package DefaultPackage"};
  if (missing.empty()) return true;
  std::string names;
  // Two missing names give "Scenes/Main, Scripts/HotUpdate.dll".
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  engine::Log::Error("content update: the package lacks " + names +
                     "; a package must hold the scene Scenes/Main and the game code Scripts/HotUpdate.dll "
                     "(see docs/content.md)");
  ShowTip(I18NFramework::I18NModule::StrFormat(kIncompleteContentText, names), LoadTipState::InitFail);
  return false;
}
