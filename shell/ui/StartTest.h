// StartTest and FPSOnGUIText: two development aids of the first scene.
//
// StartTest is a panel on which a developer sets the resource version and the platform name
// before starting; the launch hides it on its first frame and only the game code opens it (Init).
// FPSOnGUIText draws a frame-rate counter over the screen and survives scene changes; its rate is
// the mean of the per-frame rates of the last interval, not frames divided by time. Main thread.
#pragma once

#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Widgets.h"

namespace engine {
class TypeRegistry;
}

class StartTest : public engine::Component {
 public:
  engine::Ref<engine::InputField> inputFieldUrl;
  engine::Ref<engine::InputField> inputFieldVersion;
  engine::Ref<engine::Dropdown> dropdownPlatform;
  engine::Ref<engine::Button> btnStart;
  std::function<void()> startAction;

  // Connects the start button and offers "Android" and "IPhonePlayer" (first frame).
  void OnStart() override;
  // Opens the panel's values: shows GameConfig.url, the version "0.2.0.1" (also stored in
  // GameConfig.ResVersionNum), and hides the platform choice on the iPhone player.
  void Init(std::function<void()> action);
  // Takes the version and the platform into GameConfig, runs the start action, hides the panel.
  void OnStartGame();
};

class FPSOnGUIText : public engine::Component {
 public:
  float updateInterval = 1;
  float accumulated = 0;
  float frames = 0;
  float timeRemaining = 0;
  float fps = 15;
  float lastSample = 0;

  void OnStart() override;
  void OnUpdate() override;
  // Draws "FPS:" and the truncated rate at the left, half way down the screen.
  void OnGui() override;
};

// Registers StartTest and FPSOnGUIText with their scene fields.
void RegisterDeveloperPanelTypes(engine::TypeRegistry& types);
