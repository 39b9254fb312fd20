// LoaderEngine::WWWLoader: a pooled loader of one URL (http://, https:// or file://) through the
// engine's web layer.
//
// Load() queues the loader on a stack; one monitor routine starts the queued downloads, newest
// first, keeping at most MAX_WWW_COUNT requests in flight (checked once per frame). A download
// routine follows its request frame by frame (Progress) and finishes the loader with the finished
// web::Transfer as its result object (std::shared_ptr<web::Transfer>), or empty when the request
// failed or the loader became idle meanwhile. Each successful download raises WWWFinishCallback
// with the URL and sets Desc to the size in KiB ("2K").
//
// When the routine host is destroyed, the downloads in flight end as failed and leave the count,
// and the loaders still queued on its monitor fail at once too: each load's callbacks are called
// once, and none waits for a later load to start a monitor.
//
// It needs a web::Client (web::Client::Current()) and a routine host; without either a load
// finishes at once as failed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Signal.h"
#include "platform/web/Transfer.h"
#include "shell/loader/AbstractResourceLoader.h"

namespace LoaderEngine {

class WWWLoader : public AbstractResourceLoader {
 public:
  // Most requests in flight at once.
  static constexpr int MAX_WWW_COUNT = 15;
  // Requests in flight now.
  static inline int WWWLoadingCount = 0;
  // Loaders waiting to start; the last one pushed starts first.
  static inline std::vector<std::shared_ptr<WWWLoader>> WWWLoadersStack;
  // The running monitor routine, if any.
  static inline std::optional<engine::RoutineHandle> CachedWWWLoaderMonitorCoroutine;
  // Raised with the URL after each successful download.
  static inline engine::Signal<const std::string&> WWWFinishCallback;

  // Frame times (scaled seconds) at which the request started and finished; 0 until then.
  double BeginLoadTime = 0;
  double FinishLoadTime = 0;
  // The request, once started; cleared at disposal.
  std::shared_ptr<web::Transfer> Www;

  // Acquires the loader of `url`; `callback` (may be empty) is called once when it finishes.
  static std::shared_ptr<WWWLoader> Load(const std::string& url, LoaderDelgate callback = {});

  // Bytes downloaded so far.
  std::uint64_t Size() const;
  // 0 until completed, then bytes downloaded per second of frame time between start and finish.
  float LoadSpeed() const;

  // "file:///" when the running platform is Windows (editor or player), "file://" elsewhere.
  static std::string GetFileProtocol();
  // The path unchanged.
  static std::string FormatToAssetUrl(const std::string& filePath);

 protected:
  WWWLoader() = default;
  // The base Init, then queues the loader and starts the monitor when none runs.
  void Init(const std::string& url, const std::vector<core::Value>& args) override;
  // Records FinishLoadTime, then the base finish.
  void OnFinish(std::any resultObj) override;
  // Drops the request.
  void DoDispose() override;

 private:
  friend class AbstractResourceLoader;  // makes loaders in AutoNew

  static engine::Routine Monitor();
  static engine::Routine Download(std::shared_ptr<WWWLoader> self);
  // Starts the download routine; a loader that cannot start finishes as failed.
  void StartDownload();
  static bool MonitorRunning();

  static inline engine::Ref<engine::Component> _monitorHost;  // where the monitor runs
  // Fails every queued loader (the monitor's host is gone), newest first as they would have started.
  static void FailQueued();
  // Held by a monitor routine for its whole run: when the routine is dropped with its host before
  // its end, the loaders it left queued fail (FailQueued).
  class QueueGuard {
   public:
    explicit QueueGuard(std::uint64_t generation) : _generation(generation) {}
    ~QueueGuard();
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;
    void End() { _ended = true; }

   private:
    std::uint64_t _generation;
    bool _ended = false;
  };
  static inline std::uint64_t s_monitorGeneration = 0;  // monitors started, the newest's number
  // Empties the queue, the count and the listeners between the engines of one process.
  static const bool s_staticReset;
};

}  // namespace LoaderEngine
