#include "shell/patch/AADownLoadMgr.h"

#include "platform/assets/AssetSystem.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/Tips.h"
#include "shell/patch/UserEventDefine.h"

namespace {
constexpr const char* kPackageName = "DefaultPackage";
constexpr const char* kDownloadFailed = "Download failed, check the network, click the OK button to download again.";
}  // namespace

std::shared_ptr<assets::Object> AADownLoadMgr::LoadAsset(const std::string& path) {
  std::shared_ptr<assets::Package> package = assets::AssetSystem::TryGetPackage(kPackageName);
  if (!package) return nullptr;
  assets::AssetHandle handle = package->LoadAssetAsync(path, assets::AssetType::Any, 0);
  if (!handle.IsValid()) return nullptr;
  handle.WaitForAsyncComplete();
  std::shared_ptr<assets::Object> object = handle.AssetObject();
  _handles.push_back(std::move(handle));
  return object;
}

void AADownLoadMgr::UnloadAsset(const std::shared_ptr<assets::Object>& /*asset*/) {}

engine::Routine AADownLoadMgr::DownLoadAssets() {
  UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage();
  co_await engine::NextFrame{};
}

engine::Routine AADownLoadMgr::ChangeScene(std::string sceneName, core::Callable<void()> callback) {
  assets::SceneHandle handle = assets::AssetSystem::LoadSceneAsync(sceneName, assets::LoadSceneMode::Single,
                                                                   assets::LocalPhysicsMode::None, false, 100);
  co_await handle;
  (void)handle.Status();  // whatever it is: no error is reported here
  if (callback) callback();
}

void AADownLoadMgr::DownLoadFail(const assets::DownloadErrorData& /*errorData*/) {
  ShowTip(std::string(kDownloadFailed), LoadTipState::DownLoadError);
}

void AADownLoadMgr::GetDownLoadProgress(const assets::DownloadUpdateData& updateData) {
  _totalDownloadCount = updateData.totalDownloadCount;
  _currentDownloadCount = updateData.currentDownloadCount;
  _totalDownloadBytes = updateData.totalDownloadBytes;
  _currentDownloadBytes = updateData.currentDownloadBytes;
}

DownloadInfo AADownLoadMgr::GetDownLoadProgress() const {
  DownloadInfo info;
  const float current = static_cast<float>(_currentDownloadBytes);
  const float total = static_cast<float>(_totalDownloadBytes);
  info.progress = _totalDownloadBytes > 0 ? current / total : 0.0f;
  info.downloadedBytes = current;
  info.totalBytes = total;
  return info;
}
