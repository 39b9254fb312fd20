/*
 * Sends one encrypted analytics POST for each start-up stage. The stage methods differ only in the
 * event name and text they pass to HttpSendLogMessage, which fills a record, turns it into JSON,
 * encrypts it and starts PostRequestAsync. That task goes on after the stage method has returned,
 * so a slow endpoint does not delay the start. The address is shared state in GameConfig: the
 * constructor writes it and HttpSendLogMessage reads it anew on each call.
 */
#include "shell/net/PutPointManager.h"

#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/sdk/TalvoMSDK.h"
#include "shell/sdk/TalvoSDKManager.h"

// A logServer value set before the instance is created is replaced here; one set later is used
// from the next report on.
PutPointManager::PutPointManager() { GameConfig::self().logServer = TalvoMSDK::GetLogUrl(); }

void PutPointManager::LogAppInit() {
  // Static, so it goes through Instance(): the constructor has filled logServer before the empty
  // check in HttpSendLogMessage runs.
  Instance().HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                                LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_INIT, "App初始化");
}

void PutPointManager::LogInitImageShowOver() {
  Instance().HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                                LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGINITIMAGE_SHOWOVER, "开屏图展示完成");
}

void PutPointManager::LogLaunchGame() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS, LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH,
                     "开始加载游戏");
}

void PutPointManager::LogGetLoginServerCfg() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                     LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG, "获取登录服配置");
}

void PutPointManager::LogGetLoginServerPlayerData() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                     LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_LOGINSERVERPLAYERDATA, "获取登录服玩家数据");
}

void PutPointManager::LogCheckMemeryAndSdk() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                     LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK, "检查内存和安卓版本");
}

void PutPointManager::LogCheckAdsUpdate() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                     LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE, "热更新检测");
}

void PutPointManager::LogAdsDowmloaded() {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS,
                     LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED, "资源下载完成");
}

void PutPointManager::LogAppCrash(std::string crashRecord, std::function<void(bool sent)> sent) {
  HttpSendLogMessage(LogEventType::EVENT_CLIENT_LOGGIN_PROCESS, LogTypeName::EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH,
                     std::move(crashRecord), std::move(sent));
}

void PutPointManager::HttpSendLogMessage(LogEventType eventType, LogTypeName eventName, std::string eventParam,
                                         std::function<void(bool sent)> sent) {
  GameConfig& config = GameConfig::self();
  // Returns before a record is built and without calling `sent`, so a caller must not take silence
  // for a failed send, which reports false.
  if (config.logServer.empty()) return;

  engine::Engine& engine = engine::Engine::Instance();
  const engine::Device& device = engine.GetDevice();
  PutPointUserActive record;
  record.SdkPlatformID = static_cast<std::int32_t>(config.SDKPlatform);
  record.DeviceFingerPrintID = TalvoSDKManager::GetUUID();
  record.DeviceModelID = device.model;
  record.DeviceOSName = device.os;
  record.DeviceOSVersion = device.os;
  // The names come from the EnumTable entries, so the endpoint gets text and not numbers: a crash
  // goes out as "EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH", not 13. Changing an entry's text
  // changes the data sent.
  record.EventType = std::string(core::EnumName(eventType));
  record.EventName = std::string(core::EnumName(eventName));
  record.EventParam = std::move(eventParam);
  // Without a stored token RoleID is written as "", while texts never assigned here, such as
  // RoleName, are written as null.
  record.RoleID = engine.Preferences().GetString(PrefKeys::PLAYER_TOKEN, "");

  const std::string text = json::Write(record);
  const std::string body = GameTools::AesEncryptor_Base64(text, GameConfig::key(), GameConfig::iv());
  // Reports may arrive out of order; the log keeps the order in which the launch made them.
  engine::Log::Info("analytics: " + *record.EventName);
  // Dropped at once: the task runs on by itself and frees itself when the answer is in.
  (void)PostRequestAsync(config.logServer, body, std::move(sent));
}

// The parameters are taken by value because the coroutine outlives its caller: references to
// locals of HttpSendLogMessage, such as `body`, would dangle after the first suspension.
engine::Task<void> PutPointManager::PostRequestAsync(std::string url, std::string jsonData,
                                                     std::function<void(bool sent)> sent) {
  web::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(jsonData);
  // Copied, not moved, because later reports need the same member.
  request.headers = headers;
  // Reports run in the background lane, on connections of their own, and give up soon: however
  // many hang, the start keeps every connection it needs.
  request.lane = web::Lane::Background;
  request.timeoutSeconds = ReportTimeOutSeconds;
  request.stallSeconds = 0;
  request.maxBodyBytes = MaxAnswerBytes;
  const WebRequest::Result result = co_await WebRequest::Send(std::move(request));
  // Compares the outcome text, not the status code: a 404 ends as "ProtocolError" and a lost
  // connection as "ConnectionError", and both give false.
  if (sent) sent(result.message == "Success");
}
