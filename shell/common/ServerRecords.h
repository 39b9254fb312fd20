// The JSON records exchanged with the configuration and login services.
//
// Index: [SECTION] Configuration answers (SververConfigurationUrl, SververStateData and the
// records inside SververState), [SECTION] Login answers (HttpBaseCallback, ServerDataLoginData,
// ServerDataSwitchData), [SECTION] Server list (ServerDatas, ServerItem), [SECTION] Request
// bodies (HttpMessageDes, HttpLoginData, HttpLoginEncrypt, HttpSwitchData, HttpSwitchEncrypt).
//
// Plain data with public fields; each record lists its fields once in JsonFields(), and
// json::Read<T>(text) / json::Write(record) (platform/json/Record.h) read and write them: keys
// matched regardless of case, unknown keys ignored, absent keys leave the defaults below,
// writing compact with every field in the listed order. A text or nested record that may have no
// value is a std::optional; lists and maps start empty, and an absent list reads as an empty one.
// A value of another JSON type is taken only where nothing is lost (see Record.h); otherwise the
// read's core::Result is an error naming the field.
//
// Value types without thread affinity (the shell uses them on the main thread). Not for the
// flows that send and receive them, nor for copying answers into the launcher state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Record.h"

// [SECTION] Configuration answers

// Payload of the configuration-URL answer.
struct ConfigurationUrlData {
  std::optional<std::string> addr;  // URL of the configuration endpoint
  bool auditServer = false;         // the store-review environment
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("addr", &ConfigurationUrlData::addr),
                        json::Field("auditServer", &ConfigurationUrlData::auditServer));
  }
};

// Answer of the configuration-URL request.
struct SververConfigurationUrl {
  std::int32_t state = 0;  // 0 = success, else an error code
  std::optional<ConfigurationUrlData> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &SververConfigurationUrl::state),
                        json::Field("data", &SververConfigurationUrl::data));
  }
};

// Maintenance notice (kept for the game code).
struct StopServerInfo {
  std::int32_t status = 0;
  std::int32_t isAnnounce = 0;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::int64_t stopStartTime = 0;
  std::int64_t stopEndTime = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &StopServerInfo::status),
                        json::Field("isAnnounce", &StopServerInfo::isAnnounce),
                        json::Field("title", &StopServerInfo::title),
                        json::Field("content", &StopServerInfo::content),
                        json::Field("stopStartTime", &StopServerInfo::stopStartTime),
                        json::Field("stopEndTime", &StopServerInfo::stopEndTime));
  }
};

// One game server of the configuration.
struct ServerInfosMap {
  std::int32_t recommend = 0;
  std::int64_t serverId = 0;
  std::optional<std::string> name;
  std::optional<std::string> ip;    // game server address
  std::optional<std::string> port;  // game server port as decimal text
  std::int32_t serverType = 0;
  bool auditServer = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("recommend", &ServerInfosMap::recommend),
                        json::Field("serverId", &ServerInfosMap::serverId),
                        json::Field("name", &ServerInfosMap::name),
                        json::Field("ip", &ServerInfosMap::ip),
                        json::Field("port", &ServerInfosMap::port),
                        json::Field("serverType", &ServerInfosMap::serverType),
                        json::Field("auditServer", &ServerInfosMap::auditServer));
  }
};

// One version entry: type 0 the application package, type 1 the content.
struct VersionInfo {
  std::optional<std::string> versionNumber;  // a dotted version
  std::optional<std::string> updateContent;  // release notes
  std::int32_t updateTactics = 0;
  std::int32_t versionType = 0;
  std::optional<std::string> customRemoteUrl;  // base URL of the content server
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("versionNumber", &VersionInfo::versionNumber),
                        json::Field("updateContent", &VersionInfo::updateContent),
                        json::Field("updateTactics", &VersionInfo::updateTactics),
                        json::Field("versionType", &VersionInfo::versionType),
                        json::Field("customRemoteUrl", &VersionInfo::customRemoteUrl));
  }
};

// Device limits and login switches.
struct ClientServerInfo {
  bool writeToken = false;
  bool checkServer = false;
  std::int64_t needMemery = 0;   // least device memory, in the platform SDK's unit
  std::int32_t sdkVersion = 0;   // least Android API level
  bool showTimeLog = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("writeToken", &ClientServerInfo::writeToken),
                        json::Field("checkServer", &ClientServerInfo::checkServer),
                        json::Field("needMemery", &ClientServerInfo::needMemery),
                        json::Field("sdkVersion", &ClientServerInfo::sdkVersion),
                        json::Field("showTimeLog", &ClientServerInfo::showTimeLog));
  }
};

// Blockchain contract addresses and wallet endpoints.
struct WalletInfo {
  std::optional<std::string> bexTokenContract;
  std::optional<std::string> zulTokenContract;
  std::optional<std::string> oracleContract;
  std::optional<std::string> zulCounterContract;
  std::optional<std::string> bexCounterContract;
  std::optional<std::string> heroContract;
  std::optional<std::string> landContract;
  std::optional<std::string> mysteryBoxContract;
  std::optional<std::string> mysteryBoxWrapContract;
  std::optional<std::string> roninConnectUrl;
  std::int32_t roninConnectPort = 0;
  std::optional<std::string> walletQueryUrl;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("bexTokenContract", &WalletInfo::bexTokenContract),
                        json::Field("zulTokenContract", &WalletInfo::zulTokenContract),
                        json::Field("oracleContract", &WalletInfo::oracleContract),
                        json::Field("zulCounterContract", &WalletInfo::zulCounterContract),
                        json::Field("bexCounterContract", &WalletInfo::bexCounterContract),
                        json::Field("heroContract", &WalletInfo::heroContract),
                        json::Field("landContract", &WalletInfo::landContract),
                        json::Field("mysteryBoxContract", &WalletInfo::mysteryBoxContract),
                        json::Field("mysteryBoxWrapContract", &WalletInfo::mysteryBoxWrapContract),
                        json::Field("roninConnectUrl", &WalletInfo::roninConnectUrl),
                        json::Field("roninConnectPort", &WalletInfo::roninConnectPort),
                        json::Field("walletQueryUrl", &WalletInfo::walletQueryUrl));
  }
};

// The configuration: endpoints, versions, limits, game servers, wallet table.
struct SververState {
  std::optional<StopServerInfo> stopServerInfo;
  // Game servers by key, in document order: the first entry is the game server.
  json::OrderedMap<ServerInfosMap> serverInfosMap;
  std::vector<VersionInfo> versionInfos;  // in list order; absent reads as empty
  std::optional<ClientServerInfo> clientServerInfo;
  std::optional<std::string> loginUrl;
  std::optional<std::string> logUrl;
  std::optional<std::string> rsaKeyUrl;
  std::optional<std::string> desKeyUrl;
  std::optional<std::string> userIdBySdk;
  std::optional<WalletInfo> walletInfo;
  std::optional<std::string> clientKey;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("stopServerInfo", &SververState::stopServerInfo),
                        json::Field("serverInfosMap", &SververState::serverInfosMap),
                        json::Field("versionInfos", &SververState::versionInfos),
                        json::Field("clientServerInfo", &SververState::clientServerInfo),
                        json::Field("loginUrl", &SververState::loginUrl),
                        json::Field("logUrl", &SververState::logUrl),
                        json::Field("rsaKeyUrl", &SververState::rsaKeyUrl),
                        json::Field("desKeyUrl", &SververState::desKeyUrl),
                        json::Field("userIdBySdk", &SververState::userIdBySdk),
                        json::Field("walletInfo", &SververState::walletInfo),
                        json::Field("clientKey", &SververState::clientKey));
  }
};

// Answer of the configuration request.
struct SververStateData {
  std::int32_t state = 0;  // 0 = success, else an error code
  std::optional<SververState> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &SververStateData::state),
                        json::Field("data", &SververStateData::data));
  }
};

// [SECTION] Login answers

// Generic answer: the RSA-key answer (data is the RSAKeyValue text) and the DES-key answer.
struct HttpBaseCallback {
  std::int32_t state = 0;
  std::optional<std::string> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &HttpBaseCallback::state),
                        json::Field("data", &HttpBaseCallback::data));
  }
};

// Payload of the login answer (for the game code).
struct ServerDataLogin {
  std::optional<std::string> port;
  std::optional<std::string> roleId;
  std::optional<std::string> ip;
  std::optional<std::string> roleName;
  std::optional<std::string> sessionId;
  std::optional<std::string> userId;
  std::optional<std::string> serverId;
  bool blindSDK = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("port", &ServerDataLogin::port),
                        json::Field("roleId", &ServerDataLogin::roleId),
                        json::Field("ip", &ServerDataLogin::ip),
                        json::Field("roleName", &ServerDataLogin::roleName),
                        json::Field("sessionId", &ServerDataLogin::sessionId),
                        json::Field("userId", &ServerDataLogin::userId),
                        json::Field("serverId", &ServerDataLogin::serverId),
                        json::Field("blindSDK", &ServerDataLogin::blindSDK));
  }
};

// Login answer (for the game code).
struct ServerDataLoginData {
  std::int32_t state = 0;
  std::optional<ServerDataLogin> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &ServerDataLoginData::state),
                        json::Field("data", &ServerDataLoginData::data));
  }
};

// Account-switch answer (for the game code).
struct ServerDataSwitchData {
  std::int32_t state = 0;
  std::optional<std::string> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &ServerDataSwitchData::state),
                        json::Field("data", &ServerDataSwitchData::data));
  }
};

// [SECTION] Server list

// One server of a server list; built through its constructor, also when read.
struct ServerItem {
  // Sets all four fields.
  ServerItem(std::int32_t id, std::optional<std::string> ip, std::int32_t port,
             std::optional<std::string> name);

  std::int32_t Id;
  std::optional<std::string> Ip;
  std::int32_t Port;
  std::optional<std::string> Name;

  // Ip, a colon, then Port in decimal ("host:8084"); an Ip without value counts as empty.
  std::string IpAndPort() const;

  // The reader matches the constructor's parameters (id, ip, port, name) to the keys without
  // regard to case, which is these fields' names.
  static constexpr auto JsonFields() {
    return json::ConstructorFields(json::Field("Id", &ServerItem::Id),
                                   json::Field("Ip", &ServerItem::Ip),
                                   json::Field("Port", &ServerItem::Port),
                                   json::Field("Name", &ServerItem::Name));
  }
};

// A server list record that GameConfig.serverDatas can hold (for the game code).
struct ServerDatas {
  std::vector<ServerItem> Server;
  bool WriteToken = true;
  bool CheckServer = false;
  std::int64_t NeedMemery = 0;
  std::int32_t SdkVersion = 0;
  std::optional<std::string> VersionNum = std::string();
  bool IsCheckAdsUpdate = false;
  std::optional<std::string> CustomRemoteUrl = std::string();
  std::optional<std::string> AdsVersionNum = std::string();
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Server", &ServerDatas::Server),
                        json::Field("WriteToken", &ServerDatas::WriteToken),
                        json::Field("CheckServer", &ServerDatas::CheckServer),
                        json::Field("NeedMemery", &ServerDatas::NeedMemery),
                        json::Field("SdkVersion", &ServerDatas::SdkVersion),
                        json::Field("VersionNum", &ServerDatas::VersionNum),
                        json::Field("IsCheckAdsUpdate", &ServerDatas::IsCheckAdsUpdate),
                        json::Field("CustomRemoteUrl", &ServerDatas::CustomRemoteUrl),
                        json::Field("AdsVersionNum", &ServerDatas::AdsVersionNum));
  }
};

// [SECTION] Request bodies

// Body of the DES-key exchange.
struct HttpMessageDes {
  std::optional<std::string> DESKey;  // Base64 of the RSA-encrypted DES key
  std::optional<std::string> UserID;  // Base64 of the AES-encrypted launcher token
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("DESKey", &HttpMessageDes::DESKey),
                        json::Field("UserID", &HttpMessageDes::UserID));
  }
};

// Plain login record (DES-encrypted into HttpLoginEncrypt).
struct HttpLoginData {
  std::optional<std::string> UserID;
  std::optional<std::string> UserKey;
  std::int64_t ServerID = 0;
  std::optional<std::string> DeviceId;
  std::optional<std::string> ChannelUserId;
  std::int32_t Channel = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("UserID", &HttpLoginData::UserID),
                        json::Field("UserKey", &HttpLoginData::UserKey),
                        json::Field("ServerID", &HttpLoginData::ServerID),
                        json::Field("DeviceId", &HttpLoginData::DeviceId),
                        json::Field("ChannelUserId", &HttpLoginData::ChannelUserId),
                        json::Field("Channel", &HttpLoginData::Channel));
  }
};

// Body of the login request.
struct HttpLoginEncrypt {
  std::optional<std::string> UserID;
  std::optional<std::string> encrypt;  // Base64 DES ciphertext of a written HttpLoginData
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("UserID", &HttpLoginEncrypt::UserID),
                        json::Field("encrypt", &HttpLoginEncrypt::encrypt));
  }
};

// Plain account-switch record (DES-encrypted into HttpSwitchEncrypt).
struct HttpSwitchData {
  std::int32_t channelId = 0;
  std::optional<std::string> tokenId;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("channelId", &HttpSwitchData::channelId),
                        json::Field("tokenId", &HttpSwitchData::tokenId));
  }
};

// Body of the account-switch request.
struct HttpSwitchEncrypt {
  std::optional<std::string> UserID;
  std::optional<std::string> encrypt;  // Base64 DES ciphertext of a written HttpSwitchData
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("UserID", &HttpSwitchEncrypt::UserID),
                        json::Field("encrypt", &HttpSwitchEncrypt::encrypt));
  }
};
