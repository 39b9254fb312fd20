// AADownLoadMgr: the launcher's download-and-content service, one instance for the process
// (Singleton<AADownLoadMgr>::Instance(), created on first use, never released).
//
// It lets a waiting content update begin its download (DownLoadAssets), receives the package
// downloader's progress and error callbacks and keeps the latest counters (never reset), answers
// the loading screen's per-frame progress question with a new DownloadInfo, loads one asset of
// "DefaultPackage" at once (LoadAsset, for the code loader) and loads a scene in single mode
// (ChangeScene, for the hand-over to the main scene).
//
// Progress arithmetic is 32-bit float, as the loading screen shows it: both byte counts are
// converted to float before a float division. Main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Downloader.h"
#include "platform/assets/Handles.h"
#include "platform/assets/Objects.h"
#include "platform/core/Callable.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Singleton.h"
#include "shell/common/DownloadInfo.h"

class AADownLoadMgr : public engine::Singleton<AADownLoadMgr> {
 public:
  // Megabytes above which a download over carrier data asks first (read by the update).
  float DonwLoadShowTipsSize = 2.0f;
  // Seconds without a byte after which a try of a content file fails (read by the update when it
  // makes the downloader): a slow file that keeps arriving never fails, a stalled one does.
  int DownLoadTimeOut = 60;

  // [SECTION] Content
  // The asset at `path` of "DefaultPackage", loaded on the calling frame; nullptr when the
  // package does not know it or the load fails. The handle is kept (never released).
  std::shared_ptr<assets::Object> LoadAsset(const std::string& path);
  // Does nothing.
  void UnloadAsset(const std::shared_ptr<assets::Object>& asset);
  // Routine: sends UserBeginDownloadWebFiles (the update changes to its download node inside
  // the call), waits one frame.
  engine::Routine DownLoadAssets();
  // Routine: loads the scene `sceneName` from the default package in single mode (priority
  // 100), waits until it is done and then calls `callback` when given, whatever the outcome.
  engine::Routine ChangeScene(std::string sceneName, core::Callable<void()> callback = {});

  // [SECTION] Download callbacks (set by the update on the package downloader)
  // Shows the download-failed tip: for the network the fixed text (the file name and error are not
  // shown), for the storage the storage tip (with the room needed and free when the download was
  // refused before it began). Both in the DownLoadError state, whose OK tries again.
  void DownLoadFail(const assets::DownloadErrorData& errorData);
  // Keeps the record's file and byte counters.
  void GetDownLoadProgress(const assets::DownloadUpdateData& updateData);

  // [SECTION] Progress
  // A new record of the latest counters: progress = current / total bytes (0 when the total is
  // 0), and both byte counts, all as 32-bit floats.
  DownloadInfo GetDownLoadProgress() const;

 private:
  friend class engine::Singleton<AADownLoadMgr>;
  AADownLoadMgr() = default;

  std::int32_t _totalDownloadCount = 0;
  std::int32_t _currentDownloadCount = 0;
  std::int64_t _totalDownloadBytes = 0;
  std::int64_t _currentDownloadBytes = 0;
  DownloadInfo _downloadInfo;                 // kept for the game code; the shell's operations do not use it
  std::vector<assets::AssetHandle> _handles;  // what LoadAsset loaded, kept loaded
};
