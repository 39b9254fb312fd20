// GameStart: the launch component of the first scene. It drives a start from the first frame to
// the hand-over to "Scenes/Main".
//
// It owns no network, download or loading code: it starts the services of the other subsystems
// in a fixed order and reacts to the events they answer with (configuration URL, configuration,
// device check, version check, content update with its download question, code loading, enter
// the game). Between the stages it decides whether the launch goes on, waits for the player, or
// stops with a tip. Its handlers stay registered from its first frame until "Scenes/Main" has
// loaded (or it is destroyed). Every waiting stage is a routine of this component. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "shell/common/CEvent.h"
#include "shell/common/GameConfig.h"
#include "shell/common/LoadTipState.h"

class GameLoading;
class GameDualTipUI;
class StartTest;
class FPSOnGUIText;

namespace engine {
class TypeRegistry;
}

class GameStart : public engine::Component {
 public:
  // The live instance, set when the component is created.
  static GameStart* self() { return s_self.get(); }

  // [SECTION] Scene settings
  bool LoginUseSDK = true;
  std::int32_t TestStory = 0;
  bool ForceGuide = true;
  bool IsDebug = false;
  SDKPlatformType SdkPlatfromType = SDKPlatformType::NOTH;
  std::optional<std::string> RollName, SessionID, UserId, ServerID;
  engine::Ref<GameLoading> loading;
  engine::Ref<GameDualTipUI> gameDual;
  std::int32_t playMode = 2;  // the asset system's play mode of the online content update
  engine::Ref<StartTest> startTest;
  // The frame-rate overlay, shown from the first frame on when IsDebug is set (else left hidden).
  engine::Ref<FPSOnGUIText> fpsOverlay;
  // Real seconds the device check waits for the platform SDK's answer; then a tip lets the
  // player go on without the check.
  double DeviceCheckTimeOut = 15;

  // [SECTION] Steps
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;
  // With IsDebug: draws what the start found wrong with the built-in copy at the top of the screen.
  void OnGui() override;

  // [SECTION] Operations
  void SetGameSetting();
  void addEventListener();
  void removeEventListener();
  engine::Routine Launch();
  engine::Routine InitPackage(std::int32_t mode);
  engine::Routine LoadLocalPackage();
  engine::Routine GetDefaultVersion();
  engine::Routine InitVersion();
  engine::Routine CheckMemeryAndSdkVersion();
  engine::Routine CheckAdsUpdate();
  engine::Routine DownLoadAssets();
  engine::Routine DownLoadAssetsAfter();
  engine::Routine EnterGame();
  // Runs a stage that reads content (code loading, the main scene). A file that fails its check
  // in it is fetched again by the load that found it; a file that could not be fetched (offline,
  // or not on the server) stops the start with the InitFail tip (and the stages after it do not
  // run). The content update never runs twice.
  engine::Routine ReadContent(std::function<engine::Routine()> stage);

  // [SECTION] Handlers
  void CallBackGetConfigurationUrl(CEvent& e);
  void CallBackConfiguration(CEvent& e);
  void CallBackMessageEncryption(CEvent& e);
  void OnOpenGameDualTipUI(CEvent& e);
  void OnCheckMemerySdkBack();
  void DownLoadAssetByConfim();
  void OnToStoreUpdate();
  void RequestLoginAgain();
  void RequestRsaAgain();
  void RequestDesAgain();
  void OnEnterGame();
  // What restarts the update after its error tips (the events no other part answers).
  void ResetCheckUpdate();
  void ResetStartDownAB();



 private:
  // `text` read as an answer record T with state 0. Otherwise the player gets the tip `tipState`
  // (the state's localised text, or the unreadable-answer text with a log line naming `what`)
  // and the result is empty.
  template <class T>
  std::optional<T> ReadGoodAnswer(const std::string& text, std::string_view what, LoadTipState tipState);
  template <class F>
  void ForEachHandler(F&& each);
  // Logs (and keeps for the debug screen) why the built-in copy's manifest does not verify with
  // the deployment's key, when it does not.
  void CheckBuiltinCopy();
  // The version check and the content update, once the device check has passed (or was let go).
  void CheckVersionsAndUpdate();

  // Where the device check with the platform SDK stands.
  enum class DeviceCheck {
    Idle,         // not asked, or answered
    Asking,       // asked; the answer is awaited for DeviceCheckTimeOut
    NoAnswer,     // no answer in time: the tip is up, a late answer is not taken
    WentWithout,  // the player went on without the check: a late answer is not taken
  };
  static inline engine::Ref<GameStart> s_self;
  bool _listening = false;
  DeviceCheck _deviceCheck = DeviceCheck::Idle;
  std::uint64_t _deviceCheckNumber = 0;  // counts the checks, so a wait knows whether it is the latest
  bool _contentStopped = false;  // a stage lacked content that could not be fetched again
  std::vector<std::string> _builtinNotice;  // the built-in copy's problem, wrapped for the screen
};

// Registers the component types of shell/launch: GameStart with its scene fields.
void RegisterLaunchTypes(engine::TypeRegistry& types);
