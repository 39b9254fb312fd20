/*
 * Carries out the content update as a chain of nodes, most of which start a coroutine on GameStart
 * that ends by entering the next node or by showing a tip and leaving the machine where it is. The
 * nodes pass results through the blackboard: the version, the file check and the downloader are
 * stored by one step and read by a later one, so a node entered out of turn depends on what
 * earlier steps left there. Requests are sent before the fixed waits and awaited after them. The
 * manifest update can start a node early and is parked in the operation until its own node takes
 * it.
 */
#include "shell/patch/PatchNodes.h"

#include <cstdio>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Downloader.h"
#include "platform/assets/Package.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/common/HostOptions.h"
#include "shell/common/LoadState.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/launch/GameStart.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/patch/AssetDecrypt.h"
#include "shell/patch/ContentAddress.h"
#include "shell/patch/ModuleStartGuard.h"
#include "shell/patch/PatchOperation.h"

namespace {

// Shared by the version request and the manifest update; the downloader takes its timeout from
// AADownLoadMgr instead.
constexpr int kTimeoutSeconds = 60;
constexpr double kStepWait = 0.5;  // real seconds before the version, manifest and downloader steps
constexpr int kDownloadConcurrency = 10;
constexpr int kDownloadTries = 3;
// The files of one download come from one host: each of them needs a connection of its own.
static_assert(web::kDefaultMaxPerHost >= kDownloadConcurrency,
              "the web client's per-host cap would make the download's files queue");

}  // namespace

// [SECTION] Shared

void PatchNode::Host(engine::Routine routine) {
  if (GameStart* host = GameStart::self()) {
    host->StartRoutine(std::move(routine));
  } else {
    engine::Log::Error("content update: no GameStart hosts its routines; the update waits");
  }
}

// shared_from_this works only once a shared_ptr holds the operation, so a node must not call this
// from OnCreate, which can run while the operation is still being constructed. The cast relies on
// the machine's owner being a PatchOperation.
std::shared_ptr<PatchOperation> PatchNode::Operation() const {
  PatchOperation* owner = _machine->Owner<PatchOperation>();
  return std::static_pointer_cast<PatchOperation>(owner->shared_from_this());
}

std::string PatchNode::PackageName() const { return _machine->GetBlackboardValue<std::string>("PackageName"); }

// Routines call this after their wait instead of trusting a package found before it. On nullptr
// the tip is already showing, so the caller just ends.
std::shared_ptr<assets::Package> PatchNode::PackageOrTip() const {
  auto package = assets::AssetSystem::TryGetPackage(PackageName());
  if (!package) InitFailTip();
  return package;
}

void PatchNode::InitFailTip() {
  ShowTip(I18NFramework::I18NModule::Str(70000182), LoadTipState::InitFail);
}

// [SECTION] FsmInitializePackage

void FsmInitializePackage::OnCreate(fsm::StateMachine& machine) {
  PatchNode::OnCreate(machine);
  // Gives the key its type and an empty value, so that a manifest step entered before any version
  // answer still finds a string.
  machine.SetBlackboardValue("PackageVersion", std::string());
}

void FsmInitializePackage::OnEnter() { Host(InitPackage(Operation())); }

std::string FsmInitializePackage::GetHostServerURL() {
  // RemoteServices puts its own slash before the file name, so one here would double it:
  // "host/v1/" becomes "host/v1", and the file "a" is then asked for at "host/v1/a". Only one
  // slash is removed.
  std::string host = GameConfig::self().CustomRemoteUrl;
  if (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::string FsmInitializePackage::GetFallbackHostServerURL() {
  std::string base = DeploymentSettings::Current().CustomRemoteUrlFallback;
  // Without a fallback both addresses are equal, which InitPackage uses to leave out its log line
  // about the fallback.
  if (base.empty()) return GetHostServerURL();
  if (base.back() != '/') base += '/';
  std::string folder = ContentFolderUrl(base, GameConfig::self().AdsVersionNum);
  // Drops the last character without looking at it, so ContentFolderUrl has to return an address
  // that ends in a slash.
  folder.pop_back();
  return folder;
}

// keepAlive is not read, but the coroutine frame holds it: it keeps the operation, and so the
// machine behind _machine, alive across the co_await.
engine::Routine FsmInitializePackage::InitPackage([[maybe_unused]] std::shared_ptr<PatchOperation> keepAlive) {
  const auto mode = _machine->GetBlackboardValue<assets::PlayMode>("PlayMode");
  const std::string name = PackageName();
  // A user message can enter this node again, so a package that already exists is reused and not
  // created a second time.
  std::shared_ptr<assets::Package> package = assets::AssetSystem::TryGetPackage(name);
  if (!package) package = assets::AssetSystem::CreatePackage(name);

  // Stays empty when the mode is refused or when building the parameters throws, so both cases
  // meet in the one check below that shows the tip.
  std::optional<assets::InitializeParameters> parameters;
  auto builtin = [] {
    auto parameters = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(std::make_shared<AssetDecrypt>());
    // An empty builtinRoot keeps the default directory.
    if (const auto& root = CurrentHostOptions().builtinRoot; !root.empty()) parameters.rootDirectory = root;
    return parameters;
  };
  try {
    using assets::FileSystemParameters;
    switch (mode) {
      case assets::PlayMode::EditorSimulation:
        parameters = assets::InitializeParameters::EditorSimulation(
            FileSystemParameters::CreateDefaultEditorFileSystemParameters(assets::AssetSystem::SimulateBuild(name)));
        break;
      case assets::PlayMode::Offline:
        parameters = assets::InitializeParameters::Offline(builtin());
        break;
      case assets::PlayMode::Host: {
        const std::string host = GetHostServerURL();
        const std::string fallback = GetFallbackHostServerURL();
        if (fallback != host)
          engine::Log::Info("content update: files come from " + host + "/, every other try from the fallback " +
                            fallback + "/");
        auto remote = std::make_shared<RemoteServices>(host, fallback);
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(remote, std::make_shared<AssetDecrypt>());
        // A load that finds its file damaged (also after the hand-over) fetches it again, so the
        // game never sees the damage.
        cache.fetchAgainOnLoad = true;
        parameters = assets::InitializeParameters::Host(builtin(), std::move(cache));
        break;
      }
      default:
        // The web mode and unknown values have no file systems here: refused, like a failed
        // initialisation.
        engine::Log::Error("content update: play mode " + core::EnumToString(mode) + " is not supported");
        break;
    }
  } catch (const std::exception& error) {
    engine::Log::Error(std::string("content update: the package cannot be opened: ") + error.what());
  }
  if (!parameters) {
    InitFailTip();
    co_return;
  }
  auto initialize = package->InitializeAsync(std::move(*parameters));
  co_await initialize;
  if (initialize->Status() == assets::OperationStatus::Succeed) {
    _machine->ChangeState<FsmUpdatePackageVersion>();
  } else {
    engine::Log::Error("content update: initialising " + name + " failed: " + initialize->Error());
    InitFailTip();
  }
}

// [SECTION] FsmUpdatePackageVersion

void FsmUpdatePackageVersion::OnEnter() { Host(UpdatePackageVersion(Operation())); }

engine::Routine FsmUpdatePackageVersion::UpdatePackageVersion(std::shared_ptr<PatchOperation> keepAlive) {
  // The request goes out as the wait begins and its answer is taken when the wait ends, so its
  // round trip runs during the wait; the manifest of the version it names is asked for as soon as
  // the answer is in (BeginManifestUpdate).
  std::shared_ptr<assets::Package> asked = assets::AssetSystem::TryGetPackage(PackageName());
  std::shared_ptr<assets::RequestPackageVersionOperation> request;
  if (asked) {
    request = asked->RequestPackageVersionAsync(/*appendTimeTicks=*/true, kTimeoutSeconds);
    // The callback holds weak pointers, so a pending request does not by itself prolong the life
    // of the operation or the package.
    request->OnCompleted([operation = std::weak_ptr<PatchOperation>(keepAlive), weak = std::weak_ptr<assets::Package>(asked)](
                             assets::AsyncOperation& done) {
      BeginManifestUpdate(operation, weak, static_cast<assets::RequestPackageVersionOperation&>(done));
    });
  }
  co_await engine::WaitRealSeconds{kStepWait};
  auto package = PackageOrTip();
  if (!package) co_return;
  // Covers a package that appeared or was replaced during the wait; if there was none before,
  // request is still null here and must be set before the await. This request has no callback, so
  // the manifest node begins its own update.
  if (package != asked) request = package->RequestPackageVersionAsync(/*appendTimeTicks=*/true, kTimeoutSeconds);
  co_await request;
  if (request->Status() == assets::OperationStatus::Succeed) {
    // Must be stored before the change of node, because the manifest node reads it as its routine
    // starts.
    _machine->SetBlackboardValue("PackageVersion", request->PackageVersion());
    _machine->ChangeState<FsmUpdatePackageManifest>();
  } else {
    engine::Log::Error("content update: the package version request failed: " + request->Error());
    InitFailTip();
  }
}

void FsmUpdatePackageVersion::BeginManifestUpdate(const std::weak_ptr<PatchOperation>& operation,
                                                  const std::weak_ptr<assets::Package>& package,
                                                  const assets::RequestPackageVersionOperation& answer) {
  auto alive = operation.lock();
  auto asked = package.lock();
  // Returns silently on a failed answer: UpdatePackageVersion looks at the same request after its
  // wait and does the logging and the tip.
  if (!alive || !asked || answer.Status() != assets::OperationStatus::Succeed) return;
  alive->KeepManifestUpdate(answer.PackageVersion(), asked->UpdatePackageManifestAsync(answer.PackageVersion(), kTimeoutSeconds));
}

// [SECTION] FsmUpdatePackageManifest

void FsmUpdatePackageManifest::OnEnter() { Host(UpdateManifest(Operation())); }

engine::Routine FsmUpdatePackageManifest::UpdateManifest(std::shared_ptr<PatchOperation> keepAlive) {
  // The update begun when the version came in, or one begun now: either runs during the wait.
  const std::string version = _machine->GetBlackboardValue<std::string>("PackageVersion");
  // A kept update is handed out once. When a user message enters this node again after a failure,
  // this gives nullptr and a fresh update is sent, so the failed one is not awaited again.
  std::shared_ptr<assets::AsyncOperation> update = keepAlive->TakeManifestUpdate(version);
  std::shared_ptr<assets::Package> asked = assets::AssetSystem::TryGetPackage(PackageName());
  if (!update && asked) update = asked->UpdatePackageManifestAsync(version, kTimeoutSeconds);
  co_await engine::WaitRealSeconds{kStepWait};
  auto package = PackageOrTip();
  if (!package) co_return;
  // An update belongs to the package object it was begun on, so a package that appeared or changed
  // during the wait needs one of its own.
  if (!update || package != asked) update = package->UpdatePackageManifestAsync(version, kTimeoutSeconds);
  co_await update;
  if (update->Status() == assets::OperationStatus::Succeed) {
    // The files are checked from now on, on the workers, through the downloader step's wait.
    if (package->Mode() == assets::PlayMode::Host)
      _machine->SetBlackboardValue("FileCheck", package->CheckFilesAsync(StartReadOrder()));
    _machine->ChangeState<FsmCreatePackageDownloader>();
  } else {
    engine::Log::Error("content update: the manifest update failed: " + update->Error());
    InitFailTip();
  }
}

// [SECTION] FsmCreatePackageDownloader

void FsmCreatePackageDownloader::OnEnter() { Host(CreateDownloader(Operation())); }

std::string FsmCreatePackageDownloader::DownloadQuestion(float sizeMb) {
  // The largest float prints as 39 digits, a point and two decimals, which fits in 64 characters.
  // A size of 1.5 gives "1.50MB".
  char size[64];
  std::snprintf(size, sizeof size, "%.2f", static_cast<double>(sizeMb));
  return std::string("Download resource size ") + size + "MB, Are you sure to download?";
}

engine::Routine FsmCreatePackageDownloader::CreateDownloader([[maybe_unused]] std::shared_ptr<PatchOperation> keepAlive) {
  co_await engine::WaitRealSeconds{kStepWait};
  auto package = PackageOrTip();
  if (!package) co_return;
  // Has to come before the downloader is created, so that the damaged files found so far are part
  // of its download.
  co_await AwaitFileCheck();
  std::shared_ptr<assets::Downloader> downloader = package->CreateResourceDownloader(
      kDownloadConcurrency, kDownloadTries, AADownLoadMgr::Instance().DownLoadTimeOut);
  // BeginDownload reads this key, so the download node can only be entered usefully after this
  // step has stored it.
  _machine->SetBlackboardValue("Downloader", downloader);
  // With nothing to fetch the machine goes straight to the done node, passing over the download
  // and also the unloading of unused assets.
  if (downloader->TotalDownloadCount() == 0) {
    DispatchLoadState(LoadState::NotNeedDownLoadAB);
    _machine->ChangeState<FsmUpdaterDone>();
    co_return;
  }
  // The question names what will be sent: chunked bundles cost only the chunks the device lacks,
  // which their indexes (small, fetched first) tell.
  co_await downloader->Plan();
  constexpr float kPerKilo = 1.0f / 1024.0f;
  // Bytes to megabytes by two divisions by 1024: 52428800 bytes become 51200, then 50.
  const float sizeMb = static_cast<float>(downloader->TotalDownloadBytes()) * kPerKilo * kPerKilo;
  const bool onCarrierData =
      engine::Engine::Instance().GetDevice().reachability == engine::Reachability::CarrierData;
  // The player is asked only on carrier data and only above the limit. With a limit of 10, exactly
  // 10 MB starts unasked, 10.5 MB asks, and 500 MB on another connection starts unasked. Neither
  // branch changes the node here; the message UserBeginDownloadWebFiles is what enters the
  // download node.
  if (sizeMb > AADownLoadMgr::Instance().DonwLoadShowTipsSize && onCarrierData) {
    ShowTip(DownloadQuestion(sizeMb), LoadTipState::DownLoadTip);
  } else {
    EventMgr::Event().dispatchEvent(EventMId::DownLoadAssetByConfim);
  }
}

std::vector<std::string> FsmUpdatePackageManifest::StartReadOrder() {
  return {std::string(GameConfig::META_DATA_DLLS_TO_LOAD_PATH), std::string(GameConfig::META_DATA_DLL_PATH),
          std::string(GameConfig::START_SCENE_NAME)};
}

engine::Routine FsmCreatePackageDownloader::AwaitFileCheck() {
  const std::any* value = _machine->FindBlackboardValue("FileCheck");
  if (!value) co_return;  // not in host mode
  // The cast throws unless the key holds exactly this pointer type, so UpdateManifest must store
  // it as such. The copy keeps the check alive through the await below.
  auto check = std::any_cast<std::shared_ptr<assets::FileCheckOperation>>(*value);
  if (ModuleStartGuard::Instance().WantsWholeCheck()) {
    engine::Log::Warning("content update: the game code ended the last starts; every file is checked before it runs again");
    co_await check;
  }
  if (check->IsDone()) {
    engine::Log::Info("content update: " + std::to_string(check->CheckedCount()) + " files checked, " +
                      std::to_string(check->DamagedCount()) + " damaged");
  } else {
    // What the wait did not cover goes on in the background; a load that meets a damaged file
    // before the check does fetches it itself.
    engine::Log::Info("content update: " + std::to_string(check->CheckedCount()) + " of " +
                      std::to_string(check->TotalCount()) + " files checked within the wait; the rest in the background");
  }
}

// [SECTION] FsmDownloadPackageFiles

void FsmDownloadPackageFiles::OnEnter() {
  DispatchLoadState(LoadState::DownLoadABStart);
  Host(BeginDownload(Operation()));
}

engine::Routine FsmDownloadPackageFiles::BeginDownload([[maybe_unused]] std::shared_ptr<PatchOperation> keepAlive) {
  auto downloader = _machine->GetBlackboardValue<std::shared_ptr<assets::Downloader>>("Downloader");
  AADownLoadMgr& manager = AADownLoadMgr::Instance();
  // Both callbacks are set before BeginDownload, so no early report is lost. The captured
  // reference names the manager itself and not a local of this coroutine.
  downloader->onDownloadErrorCallback = [&manager](const assets::DownloadErrorData& error) { manager.DownLoadFail(error); };
  downloader->onDownloadProgressCallback = [&manager](const assets::DownloadUpdateData& update) {
    manager.GetDownLoadProgress(update);
  };
  downloader->BeginDownload();
  co_await downloader;
  // On failure the machine stays in this node and no tip is shown from here; errors reach
  // AADownLoadMgr through the callback above. UserTryDownloadWebFiles then leads back to the
  // downloader step.
  if (downloader->Status() == assets::OperationStatus::Succeed) _machine->ChangeState<FsmDownloadPackageOver>();
}

// [SECTION] The last three

void FsmDownloadPackageOver::OnEnter() { _machine->ChangeState<FsmClearPackageCache>(); }

void FsmClearPackageCache::OnEnter() {
  auto package = assets::AssetSystem::TryGetPackage(PackageName());
  if (!package) {
    // No package means nothing to unload, and the update still counts as complete.
    _machine->ChangeState<FsmUpdaterDone>();
    return;
  }
  // No routine keeps the operation alive during the unload, so the callback holds it weakly and
  // reaches the machine through it, not through this node, which may be gone by then.
  std::weak_ptr<PatchOperation> operation = Operation();
  package->UnloadUnusedAssetsAsync()->OnCompleted([operation](assets::AsyncOperation&) {
    if (auto alive = operation.lock()) alive->Machine().ChangeState<FsmUpdaterDone>();
  });
}

void FsmUpdaterDone::OnEnter() {
  PlayerPrefTools::DeleteKey(GameConfig::DOWNLOAD_CATALOGS_ID);
  // The package is current now: the cache lets go of older versions on the worker, unawaited.
  if (auto package = assets::AssetSystem::TryGetPackage(PackageName())) package->ClearUnusedCacheFilesAsync();
  // This goes out before the operation itself ends: PatchOperation::OnUpdate finishes it once it
  // sees this node as the current one.
  DispatchLoadState(LoadState::DownLoadABFinish);
}
