#include "shell/launch/GameStart.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Objects.h"
#include "platform/core/Callable.h"
#include "platform/core/Utf8.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/TypeRegistry.h"
#include "platform/java/Bridge.h"
#include "platform/json/Record.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameTools.h"
#include "shell/common/ServerRecords.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/launch/ContentCheck.h"
#include "shell/launch/CrashReports.h"
#include "shell/net/NetWork.h"
#include "shell/net/PutPointManager.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/patch/BuiltinCopyCheck.h"
#include "shell/patch/ContentAddress.h"
#include "shell/patch/DllLoadMgr.h"
#include "shell/patch/ModuleStartGuard.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/RequiredContent.h"
#include "shell/patch/UserEventDefine.h"
#include "shell/resources/ResourceManager.h"
#include "shell/sdk/RoninMSDK.h"
#include "shell/sdk/TalvoMSDK.h"
#include "shell/sdk/TalvoSDKManager.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "shell/ui/StartTest.h"
#include "shell/ui/TextLayout.h"

using I18NFramework::I18NModule;

namespace {

constexpr std::string_view kPackageName = "DefaultPackage";
constexpr std::string_view kVersionFile = "TextAssets/version";
constexpr double kSettle = 0.15;
// The language-table key of the tip for a service answer that is not the record it should send.
constexpr std::int32_t kUnreadableAnswerText = 70000212;
// The language-table key of the tip for a required application version that is not a version.
constexpr std::int32_t kUnreadableVersionText = 70000183;
// The language-table keys of the tips for a device check without an answer and for an RSA-key
// answer without a key.
constexpr std::int32_t kNoDeviceAnswerText = 70000210;
constexpr std::int32_t kNoRsaKeyText = 70000211;

std::string Text(const std::optional<std::string>& value) { return value.value_or(std::string()); }

// Stores the content version of the built-in version file ("TextAssets/version": a first line,
// then the version up to an optional "#" comment, lines ended by CR LF). A file that is missing,
// has fewer than two lines or is not UTF-8 stores nothing: the version stays empty and the log
// says why.
void StoreBuiltinVersion(const assets::TextAsset* asset) {
  if (!asset || asset->bytes().empty()) {
    engine::Log::Warning("GameStart: TextAssets/version is missing or empty; no version stored");
    return;
  }
  const std::string_view text = asset->text();
  const auto firstEnd = text.find("\r\n");
  if (firstEnd == std::string_view::npos) {
    engine::Log::Warning("GameStart: TextAssets/version has fewer than two lines; no version stored");
    return;
  }
  std::string_view line = text.substr(firstEnd + 2);
  line = line.substr(0, line.find("\r\n"));
  const std::string version(line.substr(0, line.find('#')));
  if (!core::IsValidUtf8(version)) {
    engine::Log::Warning("GameStart: the version line of TextAssets/version is not UTF-8; no version stored");
    return;
  }
  GameConfig::self().ResVersionNum = version;
  PlayerPrefTools::SetString(PrefKeys::GameConfig_ResVersionNum, version);
}

// The payload text of an answer event, or no value when the event carries none.
std::optional<std::string> AnswerText(const CEvent& e) {
  if (e.data().IsNull()) return std::nullopt;
  return e.data().ToString();
}

// Why the content entry that counts (the last of type 1) gives no content address that can be
// requested; no value when it does, or when there is no content entry (the deployment's
// CustomRemoteUrl then stays).
std::optional<std::string> ContentEntryProblem(const std::vector<VersionInfo>& versions) {
  const VersionInfo* content = nullptr;
  for (const VersionInfo& info : versions)
    if (info.versionType == 1) content = &info;
  if (!content) return std::nullopt;
  return ContentFolderProblem(content->customRemoteUrl, Text(content->versionNumber));
}

std::optional<std::int32_t> ParsePort(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int32_t port = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
  if (text->empty() || error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return port;
}

}  // namespace

// [SECTION] Steps

void GameStart::OnCreate() {
  s_self = this;
  GameConfig& config = GameConfig::self();
  config.IsResume = false;
  config.SDKPlatform = SdkPlatfromType;
  if (GameDualTipUI* dual = gameDual.get()) dual->entity().SetActive(false);
}

void GameStart::OnStart() {
  addEventListener();
  if (GameDualTipUI* dual = gameDual.get()) dual->entity().SetActive(false);
  SetGameSetting();
  if (StartTest* panel = startTest.get()) panel->entity().SetActive(false);
  if (FPSOnGUIText* overlay = fpsOverlay.get()) overlay->entity().SetActive(IsDebug);
  StartRoutine(Launch());
}

void GameStart::OnDestroy() { removeEventListener(); }

void GameStart::OnGui() {
  if (!IsDebug || _builtinNotice.empty()) return;
  engine::Gui& gui = engine::Engine::Instance().Gui();
  // One text row of a terminal (a 24-row screen), or 30 pixels of a 720-pixel window.
  const float row = static_cast<float>(std::max(1, gui.screen.height / 24));
  for (std::size_t i = 0; i < _builtinNotice.size(); ++i)
    gui.Label({0, row * static_cast<float>(i), static_cast<float>(gui.screen.width), row}, _builtinNotice[i]);
}

void GameStart::SetGameSetting() {
  GameConfig& config = GameConfig::self();
  config.LoginUseSDK = LoginUseSDK;
  config.IsDebug = IsDebug;
}

// Calls `each(name, listener)` for every handler of the launch, in registration order, so that
// registering and removing always cover the same table.
template <class F>
void GameStart::ForEachHandler(F&& each) {
  each(EventMId::OnEnterGameByLoadMain, core::Bind(this, &GameStart::OnEnterGame));
  each(EventMId::OnOpenGameDualTipUI, core::Bind(this, &GameStart::OnOpenGameDualTipUI));
  each(EventMId::CallBackConfiguration, core::Bind(this, &GameStart::CallBackConfiguration));
  each(EventMId::CallBackMessageEncryption, core::Bind(this, &GameStart::CallBackMessageEncryption));
  each(EventMId::OnCheckMemerySdkBack, core::Bind(this, &GameStart::OnCheckMemerySdkBack));
  each(EventMId::DownLoadAssetByConfim, core::Bind(this, &GameStart::DownLoadAssetByConfim));
  each(EventMId::ToStoreUpdate, core::Bind(this, &GameStart::OnToStoreUpdate));
  each(EventMId::RequestLoginAgain, core::Bind(this, &GameStart::RequestLoginAgain));
  each(EventMId::RequestRsaAgain, core::Bind(this, &GameStart::RequestRsaAgain));
  each(EventMId::RequestDesAgain, core::Bind(this, &GameStart::RequestDesAgain));
  each(EventMId::CallBackGetConfigurationUrl, core::Bind(this, &GameStart::CallBackGetConfigurationUrl));
  each(EventMId::ResetCheckUpdate, core::Bind(this, &GameStart::ResetCheckUpdate));
  each(EventMId::ResetStartDownAB, core::Bind(this, &GameStart::ResetStartDownAB));
}

void GameStart::addEventListener() {
  if (_listening) return;
  _listening = true;
  ForEachHandler([](EventName name, auto listener) { EventMgr::Event().addEventListener(name, std::move(listener)); });
}

void GameStart::removeEventListener() {
  if (!_listening) return;
  _listening = false;
  ForEachHandler([](EventName name, const auto& listener) { EventMgr::Event().removeEventListener(name, listener); });
}

// [SECTION] Launch

engine::Routine GameStart::Launch() {
  PutPointManager::Instance().LogLaunchGame();
  CheckBuiltinCopy();
  ModuleStartGuard::Instance().NoteEarlierStart();
  CrashReports::SendEarlier(engine::Engine::Instance().DataDirectory());
  I18NModule::InitModuleLang(I18NModule::Lang(), true);
  DispatchLoadState(LoadState::DownConfigStart);
  GameConfig& config = GameConfig::self();
  config.url = TalvoMSDK::GetConfigurationUrl();
  config.getUrl = TalvoMSDK::GetReqConfigurationUrl();
  config.logServer = TalvoMSDK::GetLogUrl();

  if (config.url.ends_with(".json")) {
    co_await InitPackage(static_cast<std::int32_t>(assets::PlayMode::Offline));
    GameConfig::self().loginJsonUrl = GameConfig::self().url;
    StartRoutine(DownLoadAssetsAfter());
    co_return;
  }
  config.loginJsonUrl.clear();
  NetWork* network = NetWork::Instance();
  if (!network) {
    engine::Log::Error("GameStart: the first scene has no started NetWork component; the launch cannot go on");
    ShowTip("Connection timeout", LoadTipState::ConnectionTimeout);
    co_return;
  }
  network->RequestGetConfigurationUrl();
  co_await engine::NextFrame{};
}

void GameStart::CheckBuiltinCopy() {
  const auto problem = BuiltinManifestProblem(BuiltinCopyFolder(kPackageName), kPackageName,
                                              DeploymentSettings::Current().manifestPublicKey);
  if (!problem) return;
  engine::Log::Error(*problem);
  // Wrapped to fit an 80-column text screen; a window shows the same lines.
  _builtinNotice = textlayout::Wrap(*problem, 78, [](char32_t cp) { return textlayout::CellWidth(cp); });
}

engine::Routine GameStart::InitPackage(std::int32_t mode) {
  const engine::Ref<GameStart> self(this);
  if (!assets::AssetSystem::Initialized())
    assets::AssetSystem::Initialize({.manifestPublicKey = DeploymentSettings::Current().manifestPublicKey,
                                     .refuseOlderManifest = DeploymentSettings::Current().refuseOlderManifest});
  auto operation = std::make_shared<PatchOperation>(std::string(kPackageName), static_cast<assets::PlayMode>(mode));
  // Its start (the machine's first node, which opens the package) runs now, inside this step,
  // rather than in the scheduler's next pass: nothing the operation needs waits for a frame.
  assets::AssetSystem::Scheduler().StartNow(operation);
  // The patch steps run as routines of this component, so the operation cannot end once it is
  // gone; the wait ends then too (this may run on another component's routine).
  co_await engine::WaitUntil{[&] { return !self || operation->IsDone(); }};
  if (!self) co_return;
  assets::AssetSystem::SetDefaultPackage(assets::AssetSystem::GetPackage(std::string(kPackageName)));
}

engine::Routine GameStart::LoadLocalPackage() {
  co_await InitPackage(static_cast<std::int32_t>(assets::PlayMode::Offline));
}

engine::Routine GameStart::GetDefaultVersion() {
  // This routine runs on the network component, and this component may be destroyed while it
  // waits: after the wait it goes on only through `self`, which is empty once it is gone.
  const engine::Ref<GameStart> self(this);
  co_await LoadLocalPackage();
  if (!self) co_return;
  co_await self->InitVersion();
}

engine::Routine GameStart::InitVersion() {
  ResourceManager* resources = ResourceManager::Instance();
  if (!resources) {
    engine::Log::Error("GameStart: no ResourceManager in the first scene; the built-in version is not read");
  } else {
    // A text asset is delivered inside the call, or not at all when it cannot be loaded.
    bool delivered = false;
    resources->Load<assets::TextAsset>(std::string(kVersionFile), [&delivered](std::shared_ptr<assets::TextAsset> asset) {
      delivered = true;
      StoreBuiltinVersion(asset.get());
    });
    if (!delivered) engine::Log::Warning("GameStart: TextAssets/version cannot be loaded; no version stored");
  }
  // The built-in package was opened only for this read; it goes whatever the file held, so the
  // content update opens the package afresh.
  assets::AssetSystem::DestroyPackage(std::string(kPackageName));
  co_await engine::NextFrame{};
}

// [SECTION] Configuration

template <class T>
std::optional<T> GameStart::ReadGoodAnswer(const std::string& text, std::string_view what, LoadTipState tipState) {
  auto answer = json::Read<T>(text);
  if (!answer) {
    engine::Log::Error("GameStart: the " + std::string(what) + " answer is unreadable: " + answer.error());
    ShowTip(I18NModule::Str(kUnreadableAnswerText), tipState);
    return std::nullopt;
  }
  if (answer->state != 0) {
    ShowTip(I18NModule::Str(answer->state), tipState);
    return std::nullopt;
  }
  return std::move(answer).value();
}

void GameStart::CallBackGetConfigurationUrl(CEvent& e) {
  const auto text = AnswerText(e);
  if (!text || !IsAlive()) return;
  const auto read = ReadGoodAnswer<SververConfigurationUrl>(*text, "configuration-URL", LoadTipState::ConnectionTimeout);
  if (!read) return;
  const SververConfigurationUrl& answer = *read;
  if (!answer.data || !answer.data->addr) {
    engine::Log::Error("GameStart: the configuration-URL answer has no address");
    ShowTip(I18NModule::Str(kUnreadableAnswerText), LoadTipState::ConnectionTimeout);
    return;
  }
  GameConfig& config = GameConfig::self();
  config.url = *answer.data->addr;
  config.IsAuditServer = answer.data->auditServer;
  if (NetWork* network = NetWork::Instance()) network->RequestConfiguration();
}

void GameStart::CallBackConfiguration(CEvent& e) {
  const auto text = AnswerText(e);
  if (!text || !IsAlive()) return;
  const auto read = ReadGoodAnswer<SververStateData>(*text, "configuration", LoadTipState::ConnectionTimeout);
  if (!read) return;
  const SververStateData& answer = *read;
  // What the flow below needs is checked first, so a bad configuration changes nothing.
  std::optional<std::int32_t> firstPort;
  std::string problem;
  if (!answer.data) problem = "it has no data";
  else if (!answer.data->clientServerInfo) problem = "it has no clientServerInfo";
  else if (const auto content = ContentEntryProblem(answer.data->versionInfos)) problem = *content;
  else if (!answer.data->serverInfosMap.empty()) {
    firstPort = ParsePort(answer.data->serverInfosMap.front().second.port);
    if (!firstPort) problem = "the first server's port is not a decimal integer";
  }
  if (!problem.empty()) {
    engine::Log::Error("GameStart: the configuration cannot be used: " + problem);
    ShowTip(I18NModule::Str(kUnreadableAnswerText), LoadTipState::ConnectionTimeout);
    return;
  }

  GameConfig& config = GameConfig::self();
  const SververState& data = *answer.data;
  config.sververState = data;
  for (const VersionInfo& info : data.versionInfos) {
    if (info.versionType == 0) {
      config.ApkVersionNum = Text(info.versionNumber);
    } else if (info.versionType == 1) {
      config.CustomRemoteUrl = ContentFolderUrl(Text(info.customRemoteUrl), Text(info.versionNumber));
      config.AdsVersionNum = Text(info.versionNumber);
    }
  }
  ModuleStartGuard::Instance().OfferedContentVersion(config.AdsVersionNum);
  if (GameLoading* screen = loading.get()) screen->ShowVersion();
  const ClientServerInfo& client = *data.clientServerInfo;
  config.loginUrl = Text(data.loginUrl);
  config.logServer = Text(data.logUrl);
  config.LoginUseServerList = client.checkServer;
  config.rsaKeyUrl = Text(data.rsaKeyUrl);
  config.desKeyUrl = Text(data.desKeyUrl);
  config.switchUrl = Text(data.userIdBySdk);
  // With wallet information the contract table is replaced whole; without, nothing changes.
  RoninMSDK::ApplyWalletInfo(data.walletInfo);
  config.NeedMemery = client.needMemery;
  config.NeedSdkVersion = client.sdkVersion;
  config.LoginUseAccount = client.writeToken;
  config.IsShowTimeLog = client.showTimeLog;
  if (data.clientKey) config.ClientSignKey = data.clientKey;
  if (!data.serverInfosMap.empty()) {
    config.NetIP = Text(data.serverInfosMap.front().second.ip);
    config.NetPort = *firstPort;
  }
  StartRoutine(CheckMemeryAndSdkVersion());
}

// [SECTION] Device, versions, content

engine::Routine GameStart::CheckMemeryAndSdkVersion() {
  PutPointManager::Instance().LogCheckMemeryAndSdk();
  // Without any platform SDK nobody would answer the memory question and the start would wait
  // forever; the check passes at once then, as it does when the SDK is not used.
  const bool sdkPresent = java::CurrentBridge().Kind() != "none";
  if (!GameConfig::self().LoginUseSDK || !sdkPresent) {
    if (GameConfig::self().LoginUseSDK)
      engine::Log::Warning("GameStart: no platform SDK is present; the device check passes without it");
    _deviceCheck = DeviceCheck::Idle;
    OnCheckMemerySdkBack();
    co_await engine::NextFrame{};
    co_return;
  }
  const std::uint64_t number = ++_deviceCheckNumber;
  const std::uint64_t answers = TalvoSDKManager::DeviceAnswers();
  _deviceCheck = DeviceCheck::Asking;
  TalvoMSDK::GetTotalMemery();
  // The SDK answers in a later frame (OnCheckMemerySdkBack, or its own tip for a device below the
  // limits). One that never answers would leave the loading screen up for good: after the bound
  // the player is told, and the tip's OK goes on without the check, as a start without an SDK does.
  co_await engine::WaitRealSeconds{DeviceCheckTimeOut};
  if (number != _deviceCheckNumber || _deviceCheck != DeviceCheck::Asking || TalvoSDKManager::DeviceAnswers() != answers)
    co_return;
  _deviceCheck = DeviceCheck::NoAnswer;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", DeviceCheckTimeOut);
  engine::Log::Warning(std::string("GameStart: the platform SDK did not answer the device check within ") + seconds +
                       " s; the tip lets the player go on without it");
  ShowTip(I18NModule::Str(kNoDeviceAnswerText), LoadTipState::CheckUpdateError);
}

void GameStart::OnCheckMemerySdkBack() {
  if (_deviceCheck == DeviceCheck::NoAnswer || _deviceCheck == DeviceCheck::WentWithout) {
    // The tip about the missing answer decides (or has decided): going on twice would start two
    // content updates.
    engine::Log::Warning("GameStart: a device answer came after the device check gave up; it is not taken");
    return;
  }
  _deviceCheck = DeviceCheck::Idle;
  CheckVersionsAndUpdate();
}

void GameStart::CheckVersionsAndUpdate() {
  GameConfig& config = GameConfig::self();
  engine::Engine& engine = engine::Engine::Instance();
  // A build may carry a suffix after its version ("1.0.0-rc1", "1.2 (45)"): the numbers decide.
  const std::string& installedText = engine.Application().version;
  const auto installed = GameTools::SplitVersionSuffix(installedText);
  if (!installed.suffix.empty()) {
    engine::Log::Info("GameStart: the installed application version \"" + installedText + "\" compares as " +
                      std::string(installed.number) + " (suffix \"" + std::string(installed.suffix) + "\")");
  }
  try {
    if (GameTools::CheckVersion(installed.number, config.ApkVersionNum)) {
      ShowTip("APK version has been updated, please click the OK button to download again from the store",
              LoadTipState::NeedUpdate);
      return;
    }
  } catch (const std::invalid_argument& error) {
    // The store cannot help with a version text that is not a version: the player is told the
    // version information is unreadable, the developer which value was wrong and how.
    const bool installedUnreadable = !GameTools::IsVersion(installed.number);
    engine::Log::Error(installedUnreadable
                           ? "GameStart: the installed application version \"" + installedText +
                                 "\" cannot be compared: " + error.what()
                           : "GameStart: the required application version \"" + config.ApkVersionNum +
                                 "\" cannot be compared: " + error.what());
    ShowTip(I18NModule::Str(kUnreadableVersionText), LoadTipState::ConnectionTimeout);
    return;
  }
  const std::string installedContent = engine.Preferences().GetString(PrefKeys::ResVersionNum, "");
  try {
    config.IsCheckAdsUpdate = GameTools::CheckVersion(installedContent, config.AdsVersionNum);
  } catch (const std::invalid_argument& error) {
    // The content check itself decides what the server offers: going on as if an update were
    // needed lets it compare the package's own versions.
    engine::Log::Warning("GameStart: the content versions \"" + installedContent + "\" and \"" +
                         config.AdsVersionNum + "\" cannot be compared (" + error.what() + "); checking for an update");
    config.IsCheckAdsUpdate = true;
  }
  StartRoutine(CheckAdsUpdate());
}

engine::Routine GameStart::CheckAdsUpdate() {
  PutPointManager::Instance().LogCheckAdsUpdate();
  co_await InitPackage(playMode);
  co_await DownLoadAssetsAfter();
}

void GameStart::DownLoadAssetByConfim() { StartRoutine(DownLoadAssets()); }

engine::Routine GameStart::DownLoadAssets() { co_await AADownLoadMgr::Instance().DownLoadAssets(); }

void GameStart::ResetStartDownAB() { UserEventDefine::UserTryDownloadWebFiles::SendEventMessage(); }

void GameStart::ResetCheckUpdate() {
  if (_deviceCheck == DeviceCheck::NoAnswer) {
    // The OK of the tip about a device check without an answer: go on without the check.
    _deviceCheck = DeviceCheck::WentWithout;
    engine::Log::Info("GameStart: going on without the device check");
    CheckVersionsAndUpdate();
    return;
  }
  UserEventDefine::UserTryUpdatePackageVersion::SendEventMessage();
}

// [SECTION] Code loading and the hand-over

engine::Routine GameStart::DownLoadAssetsAfter() {
  PutPointManager::Instance().LogAdsDowmloaded();
  if (!CheckRequiredContent()) co_return;  // the tip says so; nothing is entered
  co_await ReadContent([] { return DllLoadMgr::Instance().LoadMetadataForAOTAssemblies(); });
  if (_contentStopped) co_return;
  co_await ReadContent([] { return DllLoadMgr::Instance().LoadGamePlayDependencyAssemblies(); });
  if (_contentStopped) co_return;
  co_await ReadContent([] { return DllLoadMgr::Instance().LoadGamePlayAssemblies(); });
  if (_contentStopped) co_return;
  co_await engine::WaitSeconds{kSettle};
  co_await EnterGame();
}

engine::Routine GameStart::EnterGame() {
  DispatchLoadState(LoadState::EnterGame);
  co_await ReadContent(
      [] { return AADownLoadMgr::Instance().ChangeScene(std::string(GameConfig::START_SCENE_NAME), {}); });
  if (!_contentStopped) ModuleStartGuard::Instance().MainSceneEntered();
  removeEventListener();
}

engine::Routine GameStart::ReadContent(std::function<engine::Routine()> stage) {
  // The package fetches a damaged file again for the load that finds it, so a stage either gets
  // every file it reads or has found one that cannot be had now (offline, or the server lacks it).
  const ContentCheck check{std::string(kPackageName)};
  co_await stage();
  if (check.Since() == ContentCheck::Finding::Intact) co_return;
  engine::Log::Error("GameStart: the content lacks files that could not be fetched again; the start stops");
  _contentStopped = true;
  ShowTip(I18NModule::Str(70000182), LoadTipState::InitFail);
}

void GameStart::OnEnterGame() { StartRoutine(EnterGame()); }

// [SECTION] Login and tips

void GameStart::CallBackMessageEncryption(CEvent& e) {
  if (e.data().IsNull() || !IsAlive()) return;
  const core::Value::List* items = e.data().AsList();
  if (!items || items->size() < 2) throw std::invalid_argument("CallBackMessageEncryption expects [answer text, isTourise]");
  const bool* isTourise = (*items)[1].TryGet<bool>();
  if (!isTourise) throw std::invalid_argument("CallBackMessageEncryption: the second element is not a bool");
  const auto answer = ReadGoodAnswer<HttpBaseCallback>((*items)[0].ToString(), "RSA-key", LoadTipState::RsaTimeout);
  if (!answer) return;
  if (Text(answer->data).empty()) {
    // A good state without a key cannot start the DES exchange (it would wrap the key with
    // nothing): the player gets the RSA tip, as for a refused answer.
    engine::Log::Error("GameStart: the RSA-key answer has state 0 but no key");
    ShowTip(I18NModule::Str(kNoRsaKeyText), LoadTipState::RsaTimeout);
    return;
  }
  GameConfig::self().RsaKey = Text(answer->data);
  if (NetWork* network = NetWork::Instance()) network->RequestSendDes(*isTourise);
}

void GameStart::OnOpenGameDualTipUI(CEvent& e) {
  if (e.data().IsNull()) return;
  const TipRequest tip = ReadTipRequest(e.data());
  if (GameDualTipUI* dual = gameDual.get()) dual->Instantiate(tip.title, tip.message, tip.state);
}

void GameStart::OnToStoreUpdate() { TalvoMSDK::GoStore(); }

void GameStart::RequestLoginAgain() {
  if (NetWork* network = NetWork::Instance()) network->RequestLogin();
}

void GameStart::RequestRsaAgain() {
  if (NetWork* network = NetWork::Instance()) network->RequestMessageEncryption(false);
}

void GameStart::RequestDesAgain() {
  if (NetWork* network = NetWork::Instance()) network->RequestSendDes(false);
}

void RegisterLaunchTypes(engine::TypeRegistry& types) {
  types.Register<GameStart>("GameStart")
      .Field("LoginUseSDK", &GameStart::LoginUseSDK)
      .Field("TestStory", &GameStart::TestStory)
      .Field("ForceGuide", &GameStart::ForceGuide)
      .Field("IsDebug", &GameStart::IsDebug)
      .Field("SdkPlatfromType", &GameStart::SdkPlatfromType)
      .Field("loading", &GameStart::loading)
      .Field("gameDual", &GameStart::gameDual)
      .Field("playMode", &GameStart::playMode)
      .Field("startTest", &GameStart::startTest)
      .Field("fpsOverlay", &GameStart::fpsOverlay)
      .Field("DeviceCheckTimeOut", &GameStart::DeviceCheckTimeOut);
}
