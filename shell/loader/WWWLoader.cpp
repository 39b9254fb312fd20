#include "shell/loader/WWWLoader.h"

#include <cstdio>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/StaticState.h"
#include "platform/web/Client.h"

namespace LoaderEngine {

namespace {

double FrameTime() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->Time().time : 0;
}

// The size in KiB as the system's float text: up to 7 significant digits ("2K", "1.205078K").
std::string KibText(std::uint64_t bytes) {
  const float kib = static_cast<float>(bytes) * (1.0f / 1024.0f);
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(kib));
  return std::string(text) + "K";
}

// One request in flight, counted in WWWLoadingCount from its start until Leave() or, when the
// download routine is dropped with its host, until the routine's locals go.
class InFlight {
 public:
  InFlight() { ++WWWLoader::WWWLoadingCount; }
  ~InFlight() { Leave(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void Leave() {
    if (_counted) --WWWLoader::WWWLoadingCount;
    _counted = false;
  }

 private:
  bool _counted = true;
};

}  // namespace

const bool WWWLoader::s_staticReset = engine::RegisterStaticReset([] {
  WWWLoadingCount = 0;
  WWWLoadersStack.clear();
  CachedWWWLoaderMonitorCoroutine.reset();
  WWWFinishCallback.RemoveAllListeners();
  _monitorHost = nullptr;
});

WWWLoader::QueueGuard::~QueueGuard() {
  // A monitor that ran to its end emptied the queue; one whose host went left it to nobody,
  // unless a newer monitor has started meanwhile and serves it.
  if (!_ended && _generation == s_monitorGeneration) FailQueued();
}

void WWWLoader::FailQueued() {
  // Taken out first: a callback may start a new load, which queues on a live host of its own.
  std::vector<std::shared_ptr<WWWLoader>> queued;
  queued.swap(WWWLoadersStack);
  CachedWWWLoaderMonitorCoroutine.reset();
  if (!queued.empty())
    engine::Log::Warning("URL loader: the routine host went with " + std::to_string(queued.size()) +
                         " loads queued; they fail");
  while (!queued.empty()) {
    std::shared_ptr<WWWLoader> loader = std::move(queued.back());
    queued.pop_back();
    try {
      loader->OnFinish({});
    } catch (const std::exception& e) {
      engine::Log::Error("error in a callback of the loader of " + loader->Url() + ": " + e.what());
    } catch (...) {
      engine::Log::Error("error in a callback of the loader of " + loader->Url());
    }
  }
}

std::shared_ptr<WWWLoader> WWWLoader::Load(const std::string& url, LoaderDelgate callback) {
  return AutoNew<WWWLoader>(url, std::move(callback), false, {});
}

void WWWLoader::Init(const std::string& url, const std::vector<core::Value>& args) {
  AbstractResourceLoader::Init(url, args);
  engine::Component* host = RoutineHost();
  if (!host) {
    engine::Log::Error("URL loader has no routine host; the load fails: " + url);
    OnFinish({});
    return;
  }
  WWWLoadersStack.push_back(Self<WWWLoader>());
  if (!MonitorRunning()) {
    _monitorHost = host;
    CachedWWWLoaderMonitorCoroutine = host->StartRoutine(Monitor());
  }
}

bool WWWLoader::MonitorRunning() {
  // A monitor whose host was destroyed is never resumed again: it counts as not running.
  return CachedWWWLoaderMonitorCoroutine.has_value() && _monitorHost;
}

engine::Routine WWWLoader::Monitor() {
  QueueGuard failsLeftovers(++s_monitorGeneration);
  co_await engine::NextFrame{};
  while (!WWWLoadersStack.empty()) {
    if (WWWLoadingCount > MAX_WWW_COUNT - 1) {
      co_await engine::NextFrame{};
      continue;
    }
    std::shared_ptr<WWWLoader> loader = std::move(WWWLoadersStack.back());
    WWWLoadersStack.pop_back();
    loader->StartDownload();
  }
  failsLeftovers.End();
  CachedWWWLoaderMonitorCoroutine.reset();
}

void WWWLoader::StartDownload() {
  engine::Component* host = RoutineHost();
  if (!host) {
    engine::Log::Error("URL loader has no routine host; the load fails: " + Url());
    OnFinish({});
    return;
  }
  // An error inside the download routine (a callback's) ends that routine only, never the monitor.
  host->StartRoutine(Download(Self<WWWLoader>()));
}

engine::Routine WWWLoader::Download(std::shared_ptr<WWWLoader> self) {
  const FinishGuard finishes(self);  // declared first, so it runs after the count is left
  web::Client* client = web::Client::Current();
  std::string failure;
  if (!client) {
    failure = "no web client";
  } else {
    try {
      web::Request request;  // GET, at the default priority (the engine has no background-loading one)
      request.url = self->Url();
      self->Www = client->Send(std::move(request));
    } catch (const std::invalid_argument& e) {
      failure = e.what();
    }
  }
  if (!self->Www) {
    // The request could not even start: the load fails now, and nothing was in flight.
    engine::Log::Warning("URL loader could not start its request (" + failure + "): " + self->Url());
    self->SetProgress(1);
    self->OnFinish({});
    co_return;
  }
  self->BeginLoadTime = FrameTime();
  InFlight inFlight;
  while (!self->Www->IsDone()) {
    self->SetProgress(static_cast<float>(self->Www->DownloadProgress()));
    co_await engine::NextFrame{};
  }
  inFlight.Leave();
  self->SetProgress(1);
  if (self->IsReadyDisposed()) {
    self->OnFinish({});
  } else if (self->Www->GetOutcome() == web::Outcome::Success) {
    WWWFinishCallback.Invoke(self->Url());
    self->SetDesc(KibText(self->Www->DownloadedBytes()));
    self->OnFinish(std::any(self->Www));
  } else {
    self->OnFinish({});
  }
}

void WWWLoader::OnFinish(std::any resultObj) {
  FinishLoadTime = FrameTime();
  AbstractResourceLoader::OnFinish(std::move(resultObj));
}

void WWWLoader::DoDispose() { Www.reset(); }

std::uint64_t WWWLoader::Size() const { return Www ? Www->DownloadedBytes() : 0; }

float WWWLoader::LoadSpeed() const {
  if (!IsCompleted()) return 0;
  const double seconds = FinishLoadTime - BeginLoadTime;
  // A download that took no frame time (paused time) has no measurable speed.
  if (seconds <= 0) return 0;
  return static_cast<float>(static_cast<double>(Size()) / seconds);
}

std::string WWWLoader::GetFileProtocol() {
  engine::Engine* engine = engine::Engine::Current();
  const std::string platform = engine ? engine->Application().platform : engine::App::PlatformOfBuild();
  return platform == "WindowsEditor" || platform == "WindowsPlayer" ? "file:///" : "file://";
}

std::string WWWLoader::FormatToAssetUrl(const std::string& filePath) { return filePath; }

}  // namespace LoaderEngine
