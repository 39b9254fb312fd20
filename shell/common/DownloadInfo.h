// DownloadInfo: the download service's progress record.
//
// What AADownLoadMgr::GetDownLoadProgress() hands the loading screen each frame: the fraction
// done and the two byte counts, all as 32-bit floats (so byte counts are exact only up to
// 16 777 216 and rounded above). A plain value.
#pragma once

class DownloadInfo {
 public:
  // All zero.
  DownloadInfo() = default;
  DownloadInfo(float progress_, float downloadedBytes_, float totalBytes_)
      : progress(progress_), downloadedBytes(downloadedBytes_), totalBytes(totalBytes_) {}

  float progress = 0;         // 0..1
  float downloadedBytes = 0;  // bytes downloaded so far
  float totalBytes = 0;       // bytes to download
};
