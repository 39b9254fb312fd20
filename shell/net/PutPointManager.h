// PutPointManager: reports each stage of the start-up to the analytics endpoint.
//
// One stage method, one HTTP POST: a PutPointUserActive record (device, event and the few player
// facts the launcher knows) written as compact JSON, AES-encrypted under GameConfig.key and
// GameConfig.iv and sent as bare Base64 text to GameConfig.logServer with "Content-Type:
// application/json". Reporting is fire-and-forget: every stage method returns at once, nothing
// waits for the send and its outcome changes nothing (a refused or failed request is dropped).
// Reports run in the web client's background lane, on connections of their own, and a report
// without its answer after ReportTimeOutSeconds is dropped too, so unanswered reports never hold
// a connection or a slot that the start needs. An empty GameConfig.logServer sends nothing.
//
// The single instance comes from Singleton<PutPointManager>; creating it sets GameConfig.logServer
// to the platform SDK's analytics address (TalvoMSDK.GetLogUrl(), which keeps the current value
// without an SDK). Main thread only, with the engine and the web client running. Not for
// reading answers: the endpoint's answer is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Enum.h"
#include "platform/engine/Singleton.h"
#include "platform/engine/Task.h"
#include "platform/json/Record.h"
#include "shell/net/WebRequest.h"

// The event group of an analytics record.
enum class LogEventType : std::int32_t {
  EVENT_CLIENT_LOGGIN_PROCESS = 0,
  EVENT_CLIENT_NEWBIE_QUEST = 1,
};

// The event of an analytics record. 8 to 12 have no sender in the launcher; 13 reports a crash
// of an earlier start (its EventParam is the crash record, docs/servers.md).
enum class LogTypeName : std::int32_t {
  EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_INIT = 0,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGINITIMAGE_SHOWOVER = 1,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH = 2,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG = 3,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_LOGINSERVERPLAYERDATA = 4,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK = 5,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE = 6,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED = 7,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGPLAYER_LOGINGAME = 8,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGENTER_MAINCITY = 9,
  EVENT_CLIENT_NEWBIE_QUEST_LOGENTER_NEWBIE_PLOT = 10,
  EVENT_CLIENT_NEWBIE_QUEST_LOGSTORYPROCESS = 11,
  EVENT_CLIENT_NEWBIE_QUEST_LOGGUIDEPROCESS = 12,
  EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH = 13,
};

template <>
struct core::EnumTable<LogEventType> {
  static constexpr std::string_view typeName = "LogEventType";
  static constexpr std::array<core::EnumEntry<LogEventType>, 2> entries{{
      {LogEventType::EVENT_CLIENT_LOGGIN_PROCESS, "EVENT_CLIENT_LOGGIN_PROCESS"},
      {LogEventType::EVENT_CLIENT_NEWBIE_QUEST, "EVENT_CLIENT_NEWBIE_QUEST"},
  }};
};

template <>
struct core::EnumTable<LogTypeName> {
  static constexpr std::string_view typeName = "LogTypeName";
  static constexpr std::array<core::EnumEntry<LogTypeName>, 14> entries{{
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_INIT, "EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_INIT"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGINITIMAGE_SHOWOVER,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGINITIMAGE_SHOWOVER"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH, "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_LOGINSERVERPLAYERDATA,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_LOGINSERVERPLAYERDATA"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED,
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGPLAYER_LOGINGAME, "EVENT_CLIENT_LOGGIN_PROCESS_LOGPLAYER_LOGINGAME"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGENTER_MAINCITY, "EVENT_CLIENT_LOGGIN_PROCESS_LOGENTER_MAINCITY"},
      {LogTypeName::EVENT_CLIENT_NEWBIE_QUEST_LOGENTER_NEWBIE_PLOT, "EVENT_CLIENT_NEWBIE_QUEST_LOGENTER_NEWBIE_PLOT"},
      {LogTypeName::EVENT_CLIENT_NEWBIE_QUEST_LOGSTORYPROCESS, "EVENT_CLIENT_NEWBIE_QUEST_LOGSTORYPROCESS"},
      {LogTypeName::EVENT_CLIENT_NEWBIE_QUEST_LOGGUIDEPROCESS, "EVENT_CLIENT_NEWBIE_QUEST_LOGGUIDEPROCESS"},
      {LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH, "EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH"},
  }};
};

// The analytics record: written with every key, in this order, a text without value as null.
// The fields the launcher leaves at their defaults describe the player's role, the balances of
// the two game tokens, the alliance and the account (filled by the game code's own reports).
struct PutPointUserActive {
  std::int32_t SdkPlatformID = 0;
  std::optional<std::string> DeviceFingerPrintID;
  std::optional<std::string> DeviceModelID;
  std::optional<std::string> DeviceOSName;
  std::optional<std::string> DeviceOSVersion;
  std::optional<std::string> EventType;
  std::optional<std::string> EventName;
  std::optional<std::string> EventParam;
  std::int64_t LastLogountTime = 0;
  std::int64_t LastLoginTime = 0;
  std::optional<std::string> RoleCurrentBexToken;
  std::optional<std::string> RoleCurrentZULToken;
  std::optional<std::string> RoleCurrentPower;
  std::int32_t VipLevel = 0;
  std::optional<std::string> AllianceName;
  std::int64_t AllianceID = 0;
  std::int32_t RoleLevel = 0;
  std::optional<std::string> RoleName;
  std::optional<std::string> RoleID;
  std::optional<std::string> ServerID;
  std::optional<std::string> userAccountID;

  static constexpr auto JsonFields() {
    using R = PutPointUserActive;
    return json::Fields(
        json::Field("SdkPlatformID", &R::SdkPlatformID), json::Field("DeviceFingerPrintID", &R::DeviceFingerPrintID),
        json::Field("DeviceModelID", &R::DeviceModelID), json::Field("DeviceOSName", &R::DeviceOSName),
        json::Field("DeviceOSVersion", &R::DeviceOSVersion), json::Field("EventType", &R::EventType),
        json::Field("EventName", &R::EventName), json::Field("EventParam", &R::EventParam),
        json::Field("LastLogountTime", &R::LastLogountTime), json::Field("LastLoginTime", &R::LastLoginTime),
        json::Field("RoleCurrentBexToken", &R::RoleCurrentBexToken),
        json::Field("RoleCurrentZULToken", &R::RoleCurrentZULToken),
        json::Field("RoleCurrentPower", &R::RoleCurrentPower), json::Field("VipLevel", &R::VipLevel),
        json::Field("AllianceName", &R::AllianceName), json::Field("AllianceID", &R::AllianceID),
        json::Field("RoleLevel", &R::RoleLevel), json::Field("RoleName", &R::RoleName),
        json::Field("RoleID", &R::RoleID), json::Field("ServerID", &R::ServerID),
        json::Field("userAccountID", &R::userAccountID));
  }
};

class PutPointManager : public engine::Singleton<PutPointManager> {
 public:
  // Sets GameConfig.logServer to TalvoMSDK.GetLogUrl().
  PutPointManager();

  // The request headers of every report: "Content-Type" = "application/json".
  WebRequest::Headers headers{{"Content-Type", "application/json"}};

  // Seconds a report waits for its whole answer before it is dropped.
  static constexpr double ReportTimeOutSeconds = 10;
  // The longest answer a report reads (the answer is ignored).
  static constexpr std::uint64_t MaxAnswerBytes = 64u << 10;

  // [SECTION] Stage methods: each sends one record of group EVENT_CLIENT_LOGGIN_PROCESS
  // "App初始化" (for the game code).
  static void LogAppInit();
  // "开屏图展示完成" (for the game code).
  static void LogInitImageShowOver();
  // "开始加载游戏": the first step of the launch routine.
  void LogLaunchGame();
  // "获取登录服配置": before the configuration-URL and the configuration requests.
  void LogGetLoginServerCfg();
  // "获取登录服玩家数据": before the connect request.
  void LogGetLoginServerPlayerData();
  // "检查内存和安卓版本": the start of the device check.
  void LogCheckMemeryAndSdk();
  // "热更新检测": the start of the content-update check.
  void LogCheckAdsUpdate();
  // "资源下载完成": the step after the content download.
  void LogAdsDowmloaded();
  // The crash record of an earlier start (compact JSON, as EventParam); `sent` hears whether
  // the endpoint took it (an answer below 400), unless nothing was sent (no analytics address).
  void LogAppCrash(std::string crashRecord, std::function<void(bool sent)> sent);

 private:
  // Builds one record and sends it without waiting; nothing when GameConfig.logServer is empty.
  // `sent`, when given, hears whether the endpoint took the record.
  void HttpSendLogMessage(LogEventType eventType, LogTypeName eventName, std::string eventParam,
                          std::function<void(bool sent)> sent = {});
  // Posts `jsonData` to `url` with `headers`; awaited by nobody, its result ignored (but told to
  // `sent`, when given).
  engine::Task<void> PostRequestAsync(std::string url, std::string jsonData, std::function<void(bool sent)> sent = {});
};
