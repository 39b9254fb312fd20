// EventMId: the names of the launcher's events on the bus, shared with the game code.
//
// Each constant is the event's name: its text(), and its key() computed at compile time, so a
// dispatch by constant does not hash. A constant converts to std::string_view. The
// payload of each event is given beside it. One more name has no constant:
// "CallBackLoginJson!" (with the exclamation mark), whose payload is the answer body text of the
// test-login list.
//
// Constants only; usable from any thread.
#pragma once

#include "shell/common/EventName.h"

struct EventMId {
  // A LoadState value for the loading screen.
  static constexpr EventName OnLoadStateChange = "OnLoadStateChange";
  // The platform SDK's callback message split at ",", as a list of texts.
  static constexpr EventName OnAndroidCallBack = "OnAndroidCallBack";
  // No payload; the game code asks to enter the game.
  static constexpr EventName OnEnterGameByLoadMain = "OnEnterGameByLoadMain";
  // A tip request: list of title text, message text, LoadTipState value.
  static constexpr EventName OnOpenGameDualTipUI = "OnOpenGameDualTipUI";
  // As OnOpenGameDualTipUI, for the game code's connection time-out tip.
  static constexpr EventName ToolsShowDualTipConnectionTimeout =
      "ToolsShowDualTipConnectionTimeout";
  // Not used by the shell.
  static constexpr EventName OnClientInitNet = "OnClientInitNet";
  // No payload; the device check passed.
  static constexpr EventName OnCheckMemerySdkBack = "OnCheckMemerySdkBack";
  // The answer body text of the configuration-URL service.
  static constexpr EventName CallBackGetConfigurationUrl = "CallBackGetConfigurationUrl";
  // The answer body text of the configuration service.
  static constexpr EventName CallBackConfiguration = "CallBackConfiguration";
  // List of the answer body text and the bool isTourise.
  static constexpr EventName CallBackMessageEncryption = "CallBackMessageEncryption";
  // The answer body text of a login.
  static constexpr EventName CallBackHttpLogin = "CallBackHttpLogin";
  // The answer body text of an account switch.
  static constexpr EventName CallBackHttpSwitch = "CallBackHttpSwitch";
  // No payload; the download was confirmed.
  static constexpr EventName DownLoadAssetByConfim = "DownLoadAssetByConfim";
  // No payload; not listened to by the shell.
  static constexpr EventName ResetCheckUpdate = "ResetCheckUpdate";
  // No payload; not listened to by the shell.
  static constexpr EventName ResetStartDownAB = "ResetStartDownAB";
  // No payload; open the store page.
  static constexpr EventName ToStoreUpdate = "ToStoreUpdate";
  // No payload; the game code asks for the login again.
  static constexpr EventName RequestLoginAgain = "RequestLoginAgain";
  // No payload; the game code asks for the RSA key again.
  static constexpr EventName RequestRsaAgain = "RequestRsaAgain";
  // No payload; the game code asks for the DES-key exchange again.
  static constexpr EventName RequestDesAgain = "RequestDesAgain";
};
