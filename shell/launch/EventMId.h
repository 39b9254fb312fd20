// EventMId: the names of the launcher's events on the bus, shared with the game code.
//
// Each constant is the event's name as text; its key is EventName::Hash of that text. The
// payload of each event is given beside it. One more name has no constant:
// "CallBackLoginJson!" (with the exclamation mark), whose payload is the answer body text of the
// test-login list.
//
// Constants only; usable from any thread.
#pragma once

#include <string_view>

struct EventMId {
  // A LoadState value for the loading screen.
  static constexpr std::string_view OnLoadStateChange = "OnLoadStateChange";
  // The platform SDK's callback message split at ",", as a list of texts.
  static constexpr std::string_view OnAndroidCallBack = "OnAndroidCallBack";
  // No payload; the game code asks to enter the game.
  static constexpr std::string_view OnEnterGameByLoadMain = "OnEnterGameByLoadMain";
  // A tip request: list of title text, message text, LoadTipState value.
  static constexpr std::string_view OnOpenGameDualTipUI = "OnOpenGameDualTipUI";
  // As OnOpenGameDualTipUI, for the game code's connection time-out tip.
  static constexpr std::string_view ToolsShowDualTipConnectionTimeout =
      "ToolsShowDualTipConnectionTimeout";
  // Not used by the shell.
  static constexpr std::string_view OnClientInitNet = "OnClientInitNet";
  // No payload; the device check passed.
  static constexpr std::string_view OnCheckMemerySdkBack = "OnCheckMemerySdkBack";
  // The answer body text of the configuration-URL service.
  static constexpr std::string_view CallBackGetConfigurationUrl = "CallBackGetConfigurationUrl";
  // The answer body text of the configuration service.
  static constexpr std::string_view CallBackConfiguration = "CallBackConfiguration";
  // List of the answer body text and the bool isTourise.
  static constexpr std::string_view CallBackMessageEncryption = "CallBackMessageEncryption";
  // The answer body text of a login.
  static constexpr std::string_view CallBackHttpLogin = "CallBackHttpLogin";
  // The answer body text of an account switch.
  static constexpr std::string_view CallBackHttpSwitch = "CallBackHttpSwitch";
  // No payload; the download was confirmed.
  static constexpr std::string_view DownLoadAssetByConfim = "DownLoadAssetByConfim";
  // No payload; not listened to by the shell.
  static constexpr std::string_view ResetCheckUpdate = "ResetCheckUpdate";
  // No payload; not listened to by the shell.
  static constexpr std::string_view ResetStartDownAB = "ResetStartDownAB";
  // No payload; open the store page.
  static constexpr std::string_view ToStoreUpdate = "ToStoreUpdate";
  // No payload; the game code asks for the login again.
  static constexpr std::string_view RequestLoginAgain = "RequestLoginAgain";
  // No payload; the game code asks for the RSA key again.
  static constexpr std::string_view RequestRsaAgain = "RequestRsaAgain";
  // No payload; the game code asks for the DES-key exchange again.
  static constexpr std::string_view RequestDesAgain = "RequestDesAgain";
};
