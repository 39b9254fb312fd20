// GameConfig: the launcher's one shared state object.
//
// Built-in defaults, the endpoints and limits that the server's configuration sends, the keys of
// the message encryption, the login identity and a few flags. Every subsystem of the shell reads
// and writes it directly, and so does the downloaded game code (several fields exist only for it).
// It lives for the whole run: created on first use of GameConfig::self(), never replaced.
// This header also holds LoginState, SDKPlatformType and the launcher's preference keys.
//
// Main thread only; no locking.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Enum.h"
#include "platform/engine/Singleton.h"
#include "shell/common/ServerRecords.h"

enum class LoginState : std::int32_t { NOTH = 0, Start = 1, Success = 2, Fail = 3 };

enum class SDKPlatformType : std::int32_t { NOTH = 0, RONIN = 1, TALVO = 2, MAX = 3 };

template <>
struct core::EnumTable<LoginState> {
  static constexpr std::string_view typeName = "LoginState";
  static constexpr std::array<core::EnumEntry<LoginState>, 4> entries{{
      {LoginState::NOTH, "NOTH"}, {LoginState::Start, "Start"}, {LoginState::Success, "Success"}, {LoginState::Fail, "Fail"}}};
};

template <>
struct core::EnumTable<SDKPlatformType> {
  static constexpr std::string_view typeName = "SDKPlatformType";
  static constexpr std::array<core::EnumEntry<SDKPlatformType>, 4> entries{{{SDKPlatformType::NOTH, "NOTH"},
                                                                           {SDKPlatformType::RONIN, "RONIN"},
                                                                           {SDKPlatformType::TALVO, "TALVO"},
                                                                           {SDKPlatformType::MAX, "MAX"}}};
};

// The launcher's persisted preference keys (all values text).
namespace PrefKeys {
inline constexpr std::string_view GameCdKey = "GameCdKey";                              // last gift code
inline constexpr std::string_view LoginToken = "LoginToken";                            // account token
inline constexpr std::string_view LoginTokenKey = "LoginTokenKey";                      // key of the token
inline constexpr std::string_view GameConfig_ResVersionNum = "GameConfig_ResVersionNum";  // installed content version
inline constexpr std::string_view ResVersionNum = "ResVersionNum";                      // version the game code recorded
inline constexpr std::string_view PLAYER_TOKEN = "PLAYER_TOKEN";                        // player token for analytics
}  // namespace PrefKeys

class GameConfig : public engine::Singleton<GameConfig> {
 public:
  // [SECTION] Static members
  // The single instance (the same object as Singleton<GameConfig>::Instance()).
  static GameConfig& self() { return Instance(); }

  static constexpr std::string_view DOWNLOAD_CATALOGS_ID = "DownloadCatalogs";
  static constexpr std::string_view META_DATA_DLLS_TO_LOAD_PATH = "TextAssets/MetaDataDllToLoad";
  static constexpr std::string_view META_DATA_DLL_PATH = "Scripts/";
  static constexpr std::string_view GAMEPLAY_DLL_NAME = "HotUpdate.dll";
  static constexpr std::string_view START_SCENE_NAME = "Scenes/Main";

  // The AES key and IV shared with the login service (deployment settings).
  static const std::string& key();
  static const std::string& iv();

  // [SECTION] Instance fields, in declaration order
  std::optional<SververState> sververState;  // the last good configuration; empty until then
  std::optional<ServerDatas> serverDatas;    // a server list for the game code; empty
  std::string userKey;
  std::string getUrl;
  std::string url;
  std::string rsaKeyUrl;
  std::string desKeyUrl;
  std::string RoninConnectUrl;
  std::int32_t RoninConnectPort = 0;
  std::string loginJsonUrl;
  std::string loginJson;
  std::string switchUrl;
  std::string loginUrl;
  std::string logServer;
  std::int64_t loginServerId = 0;
  bool IsCdKey = false;
  std::string CdKey;
  bool IsShowFPS = false;
  bool IsShowLog = false;
  bool IsShowTimeLog = false;
  std::int64_t NeedMemery = 0;
  std::int32_t NeedSdkVersion = 0;
  bool LoginUseSDK = true;
  bool IsDebug = false;
  bool LoginUseServerList = true;
  bool LoginUseAccount = true;
  std::int32_t TestStory = 0;
  bool ForceGuide = true;
  std::string RsaKey;
  std::string DesKey;
  std::string NetIP;
  std::int32_t NetPort = 8084;
  SDKPlatformType SDKPlatform = SDKPlatformType::NOTH;
  bool GMEnable = false;
  std::optional<std::string> RoleId;
  std::optional<std::string> RoleName;
  std::optional<std::string> SessionID;
  std::optional<std::string> UserId;
  std::optional<std::string> ServerID;
  bool BlindSDK = false;
  bool parseLoading = false;
  std::int32_t preLoadResCount = -1;  // -1: not yet counted
  std::map<std::string, std::int32_t> needPreLoadRes;
  bool IsServiceSuspension = false;
  bool IsCheckAdsUpdate = false;
  std::string ResVersionNum;
  std::string CustomRemoteUrl;
  std::string CustomRemoteUrlIOS;
  std::string AdsVersionNum = "0.0.1";
  std::string LogicVersionNum;
  std::string ApkVersionNum;
  std::string WifiName;
  std::string DeviceModel;
  LoginState loginState = LoginState::NOTH;
  bool IsResume = false;
  bool IsPause = false;
  std::optional<std::string> TokenKey;
  std::string Token;
  std::optional<std::string> ChannelUserId;
  std::optional<std::string> PublicKey;
  std::optional<std::string> DesPublicKey;
  std::optional<std::string> ClientSignKey;
  bool IsAuditServer = false;
  std::string PlatForm = "Android";

  // [SECTION] Properties and operations
  bool ParseLoading() const { return parseLoading; }
  void SetParseLoading(bool value) { parseLoading = value; }
  std::int32_t PreLoadResCount() const { return preLoadResCount; }
  void SetPreLoadResCount(std::int32_t value) { preLoadResCount = value; }
  // True only when IsAuditServer is set and the running platform is the iPhone player.
  bool IsIosReview() const;

  // Token = sToken, TokenKey = sTokenKey, and both stored in the preferences (not flushed here).
  void SetToken(const std::string& sToken, const std::string& sTokenKey);
  void SetNetPort(const std::string& ip, std::int32_t netPort);
  // Success when the platform SDK login is not used (or account login is); else loginState.
  LoginState getSDKLogin() const;
  LoginState GetLoginState() const { return loginState; }
  void SetLoginState(LoginState state) { loginState = state; }

 private:
  friend class engine::Singleton<GameConfig>;
  GameConfig();
};
