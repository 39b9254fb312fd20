// Our side of the asset benchmarks: an engine on the real clock, a web client with the launcher's
// options, and the asset system initialised to accept the run's manifests (ServedPackages.h).
// Run() steps frames until an operation is done and keeps every frame's duration, so a benchmark
// can report the longest frame and percentiles of the frames it ran. One at a time per process
// (the engine, client and asset system are process-wide); main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"

namespace bench {

class AssetRuntime {
 public:
  // `frameInterval`: the real time from one frame's start to the next (at least the frame).
  // `manifestPublicKey`: the key manifests must verify with; empty for this process's
  // ManifestPublicKey() (another process that wrote the content passes its key on).
  explicit AssetRuntime(std::chrono::microseconds frameInterval = std::chrono::milliseconds(1),
                        std::string manifestPublicKey = {});
  ~AssetRuntime();
  AssetRuntime(const AssetRuntime&) = delete;
  AssetRuntime& operator=(const AssetRuntime&) = delete;

  // Steps frames until `op` is done; true when it succeeded.
  template <class Op>
  bool Run(const Op& op) {
    while (!op->IsDone()) Frame();
    return op->Status() == assets::OperationStatus::Succeed;
  }
  // One engine frame, its duration kept, then the wait to the next frame's start.
  void Frame();

  // Opens package `package` in host mode: version and manifest from `serverBase`, bundles below
  // `cache`, no built-in copy. nullptr when a step fails.
  std::shared_ptr<assets::Package> OpenHosted(const std::string& package, const std::string& serverBase,
                                              const std::filesystem::path& cache);
  // Opens package `package` offline from its built-in copy in `builtin`, bundles opened through the
  // game's decryption hook. nullptr when a step fails.
  std::shared_ptr<assets::Package> OpenOffline(const std::string& package, const std::filesystem::path& builtin);

  // The durations (seconds) of the frames run since the last ClearFrames().
  const std::vector<double>& FrameSeconds() const { return _frames; }
  void ClearFrames() { _frames.clear(); }
  // The longest of them and the one that 99 % of them do not exceed (0 when there are none).
  double LongestFrame() const;
  double Percentile99Frame() const;

  engine::Engine engine;
  web::Client client{engine.MainQueue()};

 private:
  std::chrono::microseconds _frameInterval;
  std::vector<double> _frames;
};

// The resident set field `field` ("VmRSS:", "VmHWM:") of this process, in KiB.
long ResidentKiB(const char* field);
// Restarts this process's peak resident set (VmHWM) at its current size.
void ResetPeakResident();

}  // namespace bench
