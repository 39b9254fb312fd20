#include "shell/net/NetWork.h"

#include <exception>

#include "platform/core/Value.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/TypeRegistry.h"
#include "platform/json/Record.h"
#include "platform/web/Client.h"
#include "platform/web/Ping.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/common/ServerRecords.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/launch/GameStart.h"
#include "shell/net/PutPointManager.h"
#include "shell/sdk/TalvoSDKManager.h"

namespace {

constexpr std::string_view kConnectionTimeout = "Connection timeout";

// A tip request on `event`: "OnOpenGameDualTipUI" for the launch, or the game code's own
// "ToolsShowDualTipConnectionTimeout" for the login exchanges.
void DispatchTip(EventName event, std::string message, LoadTipState tip) {
  EventMgr::Event().dispatchEvent(event, TipPayload(std::move(message), tip));
}

web::Request Get(const std::string& url) {
  web::Request request;
  request.method = "GET";
  request.url = url;
  return request;
}

web::Request PostJson(const std::string& url, std::string body) {
  web::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

// The launcher token as the login service expects it: AES under the deployment key and IV.
std::string EncryptedToken() {
  const GameConfig& config = GameConfig::self();
  return GameTools::AesEncryptor_Base64(config.Token, GameConfig::key(), GameConfig::iv());
}

}  // namespace

// [SECTION] The component

void NetWork::OnStart() { s_instance = this; }

void RegisterNetTypes(engine::TypeRegistry& types) {
  types.Register<NetWork>("NetWork").Field("TotalTimeOut", &NetWork::TotalTimeOut);
}

void NetWork::RequestGetConfigurationUrl() {
  PutPointManager::Instance().LogGetLoginServerCfg();
  _startRequestGetConfigurationUrl = true;
  StartRoutine(GetConfigurationUrlRoutine());
}

void NetWork::RequestConfiguration() {
  PutPointManager::Instance().LogGetLoginServerCfg();
  _startRequestConfiguration = true;
  StartRoutine(ConfigurationRoutine());
}

void NetWork::RequestMessageEncryption(bool isTourise) {
  _startRequestMessageEncryption = true;
  StartRoutine(MessageEncryptionRoutine(isTourise));
}

void NetWork::RequestSendDes(bool isTourise) {
  _startRequestSendDes = true;
  StartRoutine(SendDesRoutine(isTourise));
}

void NetWork::RequestLogin() {
  _startRequest = true;
  StartRoutine(LoginRoutine(false));
}

void NetWork::RequestTouristLogin() {
  _startRequest = true;
  StartRoutine(LoginRoutine(true));
}

void NetWork::RequestSwitchLogin(const std::string& idToken) {
  _startRequestSwitch = true;
  StartRoutine(SwitchRoutine(idToken));
}

void NetWork::RequestConnectUrl() {
  PutPointManager::Instance().LogGetLoginServerPlayerData();
  _startRequest = true;
  StartRoutine(LoginJsonRoutine());
}

bool NetWork::PingIsHaveNet(const std::string& url) { return web::Ping(url, PingTimeout); }

// [SECTION] The exchange loop

engine::Routine NetWork::Exchange(bool NetWork::*flag, std::function<web::Request()> build,
                                  std::function<void(const web::Transfer&)> onSuccess, Failure failure) {
  while (this->*flag) {
    std::shared_ptr<web::Transfer> transfer;
    try {
      web::Request request = build();
      // The time-out is a stall limit: an answer that keeps arriving over a slow network is
      // waited for, one that stops (or never starts, also while it waits for a connection) ends.
      // The total bound ends one that keeps coming a byte at a time, so no exchange outlasts it.
      request.stallSeconds = TimeOutTime;
      request.timeoutSeconds = TotalTimeOut;
      request.maxBodyBytes = MaxAnswerBytes;
      transfer = web::Client::Instance().Send(std::move(request));
    } catch (const std::exception& error) {
      // A request that cannot be built or sent (a cipher error, an unusable URL) is a failed
      // exchange: the player gets the exchange's tip, the developer this line.
      engine::Log::Error(std::string("NetWork: request not sent: ") + error.what());
    }
    if (transfer) co_await *transfer;
    if (transfer && transfer->GetOutcome() == web::Outcome::Success) {
      _failedNum = 0;
      this->*flag = false;
      onSuccess(*transfer);
    } else {
      // The player gets the exchange's tip; the developer learns from this line what failed.
      if (transfer)
        engine::Log::Warning("NetWork: " + transfer->Method() + " " + transfer->Url() + " failed: " +
                             std::string(transfer->OutcomeText()) + " (" + transfer->Error() + ")");
      ++_failedNum;
      if (failure.loadState) DispatchLoadState(*failure.loadState);
      if (_failedNum >= TimeOutNum) {
        DispatchTip(failure.tipEvent, std::string(kConnectionTimeout), failure.tip);
        this->*flag = false;
      }
    }
    co_await engine::WaitSeconds{PauseSeconds};
  }
}

// [SECTION] The exchanges

engine::Routine NetWork::GetConfigurationUrlRoutine() {
  GameConfig& config = GameConfig::self();
  engine::Engine& engine = engine::Engine::Instance();
  config.ResVersionNum = engine.Preferences().GetString(PrefKeys::GameConfig_ResVersionNum, "");
  if (config.ResVersionNum.empty()) {
    if (GameStart* start = GameStart::self()) co_await start->GetDefaultVersion();
  }
  co_await Exchange(
      &NetWork::_startRequestGetConfigurationUrl,
      [] {
        const GameConfig& c = GameConfig::self();
        web::Request request = Get(c.getUrl);
        request.headers = {{"version", c.ResVersionNum}, {"platform", engine::Engine::Instance().Application().platform}};
        return request;
      },
      [](const web::Transfer& answer) {
        DispatchLoadState(LoadState::None);
        EventMgr::Event().dispatchEvent(EventMId::CallBackGetConfigurationUrl, core::Value(answer.Body()));
      },
      {LoadState::None, EventMId::OnOpenGameDualTipUI, LoadTipState::ConnectionTimeout});
}

engine::Routine NetWork::ConfigurationRoutine() {
  co_await Exchange(
      &NetWork::_startRequestConfiguration, [] { return Get(GameConfig::self().url); },
      [](const web::Transfer& answer) {
        DispatchLoadState(LoadState::DownLoadConfig);
        EventMgr::Event().dispatchEvent(EventMId::CallBackConfiguration, core::Value(answer.Body()));
      },
      {LoadState::ConfigError, EventMId::OnOpenGameDualTipUI, LoadTipState::ConnectionTimeout});
}

engine::Routine NetWork::MessageEncryptionRoutine(bool isTourise) {
  co_await Exchange(
      &NetWork::_startRequestMessageEncryption, [] { return Get(GameConfig::self().rsaKeyUrl); },
      [isTourise](const web::Transfer& answer) {
        EventMgr::Event().dispatchEvent(EventMId::CallBackMessageEncryption,
                                        core::Value::ListOf(answer.Body(), isTourise));
      },
      {std::nullopt, EventMId::OnOpenGameDualTipUI, LoadTipState::RsaTimeout});
}

engine::Routine NetWork::SendDesRoutine(bool isTourise) {
  co_await Exchange(
      &NetWork::_startRequestSendDes,
      [] {
        HttpMessageDes body;
        body.UserID = EncryptedToken();
        body.DESKey = RSAEncrypt();
        return PostJson(GameConfig::self().desKeyUrl, json::Write(body));
      },
      [this, isTourise](const web::Transfer& answer) { OnDesKeyAnswer(answer.Body(), isTourise); },
      {std::nullopt, EventMId::ToolsShowDualTipConnectionTimeout, LoadTipState::DesTimeout});
}

void NetWork::OnDesKeyAnswer(const std::string& body, bool isTourise) {
  const auto answer = json::Read<HttpBaseCallback>(body);
  if (!answer) {
    // An empty or malformed answer cannot say whether the key was taken: report it like a failed
    // exchange, so the game code's connection tip shows, and log what was wrong.
    engine::Log::Error("NetWork: the DES-key answer is not a state record: " + answer.error());
    DispatchTip(EventMId::ToolsShowDualTipConnectionTimeout, std::string(kConnectionTimeout), LoadTipState::DesTimeout);
    return;
  }
  if (answer->state != 0) {
    DispatchTip(EventMId::OnOpenGameDualTipUI, I18NFramework::I18NModule::Str(answer->state), LoadTipState::RsaTimeout);
    return;
  }
  _startRequest = true;
  StartRoutine(LoginRoutine(isTourise));
}

std::string NetWork::BuildLoginBody(bool tourist) const {
  const GameConfig& config = GameConfig::self();
  HttpLoginData data;
  data.UserID = EncryptedToken();
  data.UserKey = config.userKey;
  data.ServerID = config.loginServerId;
  data.DeviceId = TalvoSDKManager::GetUUID();
  data.ChannelUserId = tourist ? config.ChannelUserId : std::nullopt;
  data.Channel = tourist ? static_cast<std::int32_t>(config.SDKPlatform) : 0;
  if (config.RsaKey.empty()) return json::Write(data);
  HttpLoginEncrypt encrypted;
  encrypted.UserID = data.UserID;
  encrypted.encrypt = DesEncrypt(json::Write(data), config.DesKey);
  return json::Write(encrypted);
}

engine::Routine NetWork::LoginRoutine(bool tourist) {
  co_await Exchange(
      &NetWork::_startRequest, [this, tourist] { return PostJson(GameConfig::self().loginUrl, BuildLoginBody(tourist)); },
      [](const web::Transfer& answer) {
        EventMgr::Event().dispatchEvent(EventMId::CallBackHttpLogin, core::Value(answer.Body()));
      },
      {LoadState::ConfigError, EventMId::ToolsShowDualTipConnectionTimeout, LoadTipState::LoginTimeout});
}

engine::Routine NetWork::SwitchRoutine(std::string idToken) {
  // A named local, not a temporary of the co_await expression: g++ 12 destroys a temporary there
  // that owns memory (this lambda's copy of the token) a second time when the routine is destroyed
  // in its wait, as when the engine ends during an account switch.
  std::function<web::Request()> build = [idToken] {
        const GameConfig& config = GameConfig::self();
        HttpSwitchData data;
        data.channelId = static_cast<std::int32_t>(config.SDKPlatform);
        data.tokenId = idToken;
        HttpSwitchEncrypt body;
        body.UserID = EncryptedToken();
        body.encrypt = DesEncrypt(json::Write(data), config.DesKey);
        return PostJson(config.switchUrl, json::Write(body));
      };
  co_await Exchange(
      &NetWork::_startRequestSwitch, std::move(build),
      [](const web::Transfer& answer) {
        EventMgr::Event().dispatchEvent(EventMId::CallBackHttpSwitch, core::Value(answer.Body()));
      },
      {LoadState::ConfigError, EventMId::ToolsShowDualTipConnectionTimeout, LoadTipState::LoginTimeout});
}

engine::Routine NetWork::LoginJsonRoutine() {
  co_await Exchange(
      &NetWork::_startRequest, [] { return Get(GameConfig::self().loginJsonUrl); },
      [](const web::Transfer& answer) {
        DispatchLoadState(LoadState::DownLoadConfig);
        EventMgr::Event().dispatchEvent(EventName("CallBackLoginJson!"), core::Value(answer.Body()));
      },
      {std::nullopt, EventMId::OnOpenGameDualTipUI, LoadTipState::ConnectionTimeout});
}
