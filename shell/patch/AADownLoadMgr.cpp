#include "shell/patch/AADownLoadMgr.h"

DownloadInfo AADownLoadMgr::GetDownLoadProgress() const {
  DownloadInfo info;
  const float current = static_cast<float>(_currentDownloadBytes);
  const float total = static_cast<float>(_totalDownloadBytes);
  info.progress = _totalDownloadBytes > 0 ? current / total : 0.0f;
  info.downloadedBytes = current;
  info.totalBytes = total;
  return info;
}
