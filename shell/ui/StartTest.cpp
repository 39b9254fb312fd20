/*
 * Passes the values of a start panel to the shared GameConfig and draws a frame-rate label. Init
 * fills the panel and keeps the caller's action; the button listener added in OnStart later copies
 * the fields into GameConfig and runs that action. The counter takes its samples in OnUpdate,
 * while OnGui only reads the last finished mean.
 */
#include "shell/ui/StartTest.h"

#include <cmath>
#include <string>

#include "platform/core/Callable.h"
#include "platform/engine/Engine.h"
#include "shell/common/GameConfig.h"

void StartTest::OnStart() {
  if (btnStart) btnStart->onClick.AddListener(core::Bind(this, &StartTest::OnStartGame));
  if (dropdownPlatform) dropdownPlatform->AddOptions({"Android", "IPhonePlayer"});
}

void StartTest::Init(std::function<void()> action) {
  startAction = std::move(action);
  GameConfig& config = GameConfig::self();
  if (inputFieldUrl) inputFieldUrl->SetText(config.url);
  if (inputFieldVersion) inputFieldVersion->SetText("0.2.0.1");
  // Set apart from the field, so the config holds this version even when the panel has no version
  // field.
  config.ResVersionNum = "0.2.0.1";
  if (dropdownPlatform && engine::Engine::Instance().Application().platform == "IPhonePlayer")
    dropdownPlatform->entity().SetActive(false);
}

void StartTest::OnStartGame() {
  GameConfig& config = GameConfig::self();
  if (inputFieldVersion) config.ResVersionNum = inputFieldVersion->text;
  if (dropdownPlatform) config.PlatForm = dropdownPlatform->SelectedText();
  // Runs after the config is filled, so the action can already read the chosen version and
  // platform.
  if (startAction) startAction();
  entity().SetActive(false);
}

void FPSOnGUIText::OnStart() {
  engine::Engine& engine = engine::Engine::Instance();
  engine.MarkSurviveSceneChange(entity());
  timeRemaining = updateInterval;
  lastSample = static_cast<float>(engine.Time().realtimeSinceStartup);
}

void FPSOnGUIText::OnUpdate() {
  const float now = static_cast<float>(engine::Engine::Instance().Time().realtimeSinceStartup);
  const float dt = now - lastSample;
  // A frame that took no measurable time (the first one, in the frame of OnStart) has no finite
  // rate: 1 / 0 would make the shown rate infinite, so it is not sampled.
  if (dt <= 0) return;
  frames += 1;
  lastSample = now;
  timeRemaining -= dt;
  accumulated += 1 / dt;
  if (timeRemaining <= 0) {
    // With an interval of 1, frames of 0.25 s and 0.75 s add 4 and 1.33 and give 2.67; frames over
    // time would give 2.
    fps = accumulated / frames;
    accumulated = 0;
    frames = 0;
    timeRemaining = updateInterval;
  }
}

void FPSOnGUIText::OnGui() {
  engine::Gui& gui = engine::Engine::Instance().Gui();
  engine::GuiStyle style;
  style.fontSize = 50;
  style.fontStyle = engine::FontStyle::BoldAndItalic;
  style.border = {10, 10, 10, 10};
  const float y = static_cast<float>(gui.screen.height / 2);
  // Converting an infinite or NaN rate to an integer is undefined, so such a rate shows as 0; 59.9
  // shows as 59.
  const double shown = std::isfinite(fps) ? std::trunc(fps) : 0;
  gui.Label({0, y, 200, 200}, "FPS:" + std::to_string(static_cast<long long>(shown)), style);
}

void RegisterDeveloperPanelTypes(engine::TypeRegistry& types) {
  types.Register<StartTest>("StartTest")
      .Field("inputFieldUrl", &StartTest::inputFieldUrl)
      .Field("inputFieldVersion", &StartTest::inputFieldVersion)
      .Field("dropdownPlatform", &StartTest::dropdownPlatform)
      .Field("btnStart", &StartTest::btnStart);
  types.Register<FPSOnGUIText>("FPSOnGUIText").Field("updateInterval", &FPSOnGUIText::updateInterval);
}
