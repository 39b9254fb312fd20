// ProgressTracker: the progress record of one resource load.
//
// The type of the progress callbacks that the resource manager's asynchronous loads accept; the
// shell itself never fills one (the game code does). A plain value.
#pragma once

#include <cstdint>

class ProgressTracker {
 public:
  // A tracker of a load whose total size is `assetTotalSize`; progress 0.
  explicit ProgressTracker(float assetTotalSize) : m_AssetTotalSize(assetTotalSize) {}

  // Progress = `percent`; current size = `downloadedBytes` in MiB (times 2^-20, as a float).
  void UpdateProgress(float percent, std::int64_t downloadedBytes) {
    m_CurrentProgress = percent;
    m_CurrentDownloadSize = static_cast<float>(downloadedBytes) * 9.5367431640625E-07f;
  }
  float GetProgress() const { return m_CurrentProgress; }
  float GetCurrentDownloadSize() const { return m_CurrentDownloadSize; }
  float GetAssetTotalSize() const { return m_AssetTotalSize; }
  // Progress = the total size value (not 1).
  void Complete() { m_CurrentProgress = m_AssetTotalSize; }

 private:
  float m_AssetTotalSize;
  float m_CurrentProgress = 0;
  float m_CurrentDownloadSize = 0;
};
