/*
 * Connects the content update and the loading screen to the asset system. The downloader's
 * callbacks overwrite four counters, from which the const GetDownLoadProgress computes a new
 * DownloadInfo on request, and DownLoadFail picks a tip by the cause of the error. LoadAsset
 * blocks until its asset is there, while DownLoadAssets and ChangeScene are routines that suspend.
 */
#include "shell/patch/AADownLoadMgr.h"

#include "platform/assets/AssetSystem.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/patch/UserEventDefine.h"

using I18NFramework::I18NModule;

namespace {
constexpr const char* kPackageName = "DefaultPackage";
constexpr const char* kDownloadFailed = "Download failed, check the network, click the OK button to download again.";
constexpr std::int32_t kNotEnoughStorage = 70000190;   // "{0} MB needed, {1} MB free"
constexpr std::int32_t kStorageWriteFailed = 70000191;  // a write to the storage failed
constexpr std::int32_t kDataFolderReadOnly = 70000192;  // the data folder cannot be written at all
constexpr std::uint64_t kMegabyte = 1024 * 1024;
}  // namespace

std::shared_ptr<assets::Object> AADownLoadMgr::LoadAsset(const std::string& path) {
  std::shared_ptr<assets::Package> package = assets::AssetSystem::TryGetPackage(kPackageName);
  if (!package) return nullptr;
  assets::AssetHandle handle = package->LoadAssetAsync(path, assets::AssetType::Any, 0);
  if (!handle.IsValid()) return nullptr;
  // Blocks the calling frame; the object is read only after this, once the load has finished.
  handle.WaitForAsyncComplete();
  std::shared_ptr<assets::Object> object = handle.AssetObject();
  // Runs for each valid handle, even when the object is null or the path was loaded before, so the
  // list grows with every such call.
  _handles.push_back(std::move(handle));
  return object;
}

void AADownLoadMgr::UnloadAsset(const std::shared_ptr<assets::Object>& /*asset*/) {}

engine::Routine AADownLoadMgr::DownLoadAssets() {
  UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage();
  // Besides waiting, this co_await is what makes the function a coroutine that can return a
  // Routine.
  co_await engine::NextFrame{};
}

// `sceneName` and `callback` are taken by value so that they live in the routine across the wait
// for the scene.
engine::Routine AADownLoadMgr::ChangeScene(std::string sceneName, core::Callable<void()> callback) {
  assets::SceneHandle handle = assets::AssetSystem::LoadSceneAsync(sceneName, assets::LoadSceneMode::Single,
                                                                   assets::LocalPhysicsMode::None, false, 100);
  co_await handle;
  (void)handle.Status();  // whatever it is: no error is reported here
  if (callback) callback();
}

void AADownLoadMgr::DownLoadFail(const assets::DownloadErrorData& errorData) {
  if (!errorData.storage) return ShowTip(std::string(kDownloadFailed), LoadTipState::DownLoadError);
  // A folder that cannot be written is not a matter of room, whatever room its file system has.
  if (errorData.readOnly) return ShowTip(I18NModule::Str(kDataFolderReadOnly), LoadTipState::DownLoadError);
  // Only a download refused before it began carries a size, so 0 means that a write failed and
  // there are no numbers to show.
  if (errorData.neededBytes == 0) return ShowTip(I18NModule::Str(kStorageWriteFailed), LoadTipState::DownLoadError);
  // Needed is rounded up and free down, so the numbers never suggest that the download fits.
  const std::uint64_t needed = (errorData.neededBytes + kMegabyte - 1) / kMegabyte;
  // With 5,000,000 bytes needed and 4,900,000 free, the tip says 5 MB needed and 4 MB free.
  const std::uint64_t free = errorData.freeBytes / kMegabyte;
  ShowTip(I18NModule::StrFormat(kNotEnoughStorage, static_cast<std::int64_t>(needed), static_cast<std::int64_t>(free)),
          LoadTipState::DownLoadError);
}

void AADownLoadMgr::GetDownLoadProgress(const assets::DownloadUpdateData& updateData) {
  // The values are totals, not increments, so they replace the old ones; the last ones stay
  // readable after the download ends.
  _totalDownloadCount = updateData.totalDownloadCount;
  _currentDownloadCount = updateData.currentDownloadCount;
  _totalDownloadBytes = updateData.totalDownloadBytes;
  _currentDownloadBytes = updateData.currentDownloadBytes;
}

DownloadInfo AADownLoadMgr::GetDownLoadProgress() const {
  DownloadInfo info;
  const float current = static_cast<float>(_currentDownloadBytes);
  const float total = static_cast<float>(_totalDownloadBytes);
  // Before the first callback the total is 0, and the test avoids 0 / 0, which would be NaN.
  // 786432 of 1048576 bytes gives 0.75. Floats hold whole numbers exactly only up to 16777216, so
  // larger byte counts may be rounded.
  info.progress = _totalDownloadBytes > 0 ? current / total : 0.0f;
  info.downloadedBytes = current;
  info.totalBytes = total;
  return info;
}
