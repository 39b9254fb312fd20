#include "shell/loader/AbstractResourceLoader.h"

#include "shell/launch/GameStart.h"

#include <unordered_map>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/StaticState.h"

namespace LoaderEngine {

namespace {

using UrlMap = std::unordered_map<std::string, std::shared_ptr<AbstractResourceLoader>>;

// The engine-wide state of the loaders (one process, one engine at a time).
struct LoaderState {
  std::unordered_map<std::type_index, UrlMap> loadersPool;
  double lastGcTime = -1;
  engine::Ref<engine::Component> routineHost;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

}  // namespace

// The idle set, in the order loaders became idle (kept apart from LoaderState: its type is private
// to the class).
static std::list<std::pair<std::shared_ptr<AbstractResourceLoader>, double>>& UnUsesLoaders() {
  static std::list<std::pair<std::shared_ptr<AbstractResourceLoader>, double>> idle;
  return idle;
}

AbstractResourceLoader::~AbstractResourceLoader() = default;

const bool AbstractResourceLoader::s_staticReset = engine::RegisterStaticReset([] {
  for (auto& entry : UnUsesLoaders()) entry.first->_idle.reset();  // a loader held elsewhere keeps no stale entry
  UnUsesLoaders().clear();
  State() = LoaderState{};
  LoaderDisposeTime = 0;
});

// ---------------------------------------------------------------------------------------------
// [SECTION] Settings and the routine host
// ---------------------------------------------------------------------------------------------

float AbstractResourceLoader::GcIntervalTime() {
  engine::Engine* engine = engine::Engine::Current();
  const std::string platform = engine ? engine->Application().platform : engine::App::PlatformOfBuild();
  return platform == "WindowsEditor" || platform == "OSXEditor" ? 1.0f : 0.1f;
}

void AbstractResourceLoader::SetRoutineHost(engine::Component* host) { State().routineHost = host; }

engine::Component* AbstractResourceLoader::RoutineHost() {
  if (engine::Component* host = State().routineHost.get()) return host;
  return GameStart::self();  // the launch component, which stays for the game code
}

double AbstractResourceLoader::RealTime() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? engine->Time().realtimeSinceStartup : 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------------------------

bool AbstractResourceLoader::IsSuccess() const {
  return !IsError() && ResultObject().has_value() && !_isReadyDisposed;
}

double AbstractResourceLoader::FinishUsedTime() const {
  return _isCompleted ? _finishTiming - _initTiming : -1;
}

void AbstractResourceLoader::SetDesc(std::string desc) {
  _desc = std::move(desc);
  SetDescEvent.Invoke(_desc);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Acquire, load and finish
// ---------------------------------------------------------------------------------------------

std::shared_ptr<AbstractResourceLoader> AbstractResourceLoader::Acquire(
    std::type_index type, std::shared_ptr<AbstractResourceLoader> (*make)(), const std::string& url,
    LoaderDelgate callback, bool forceCreateNew, const std::vector<core::Value>& args) {
  UrlMap& pool = State().loadersPool[type];
  std::shared_ptr<AbstractResourceLoader> loader;
  if (forceCreateNew) {
    loader = make();
    loader->_isForceNew = true;
    loader->Init(url, args);
  } else if (auto found = pool.find(url); found != pool.end()) {
    loader = found->second;
    loader->ReInit();
  } else {
    loader = make();
    pool[url] = loader;  // pooled before Init, so a load that finishes inside Init is found
    loader->_isForceNew = false;
    loader->Init(url, args);
  }
  ++loader->_refCount;
  if (loader->_idle) {
    loader->LeaveIdle();
    loader->Revive();
  }
  loader->AddCallback(std::move(callback));
  return loader;
}

void AbstractResourceLoader::Init(const std::string& url, const std::vector<core::Value>&) {
  _initTiming = RealTime();
  _resultObject.reset();
  _isReadyDisposed = false;
  _isCompleted = false;
  _isError = false;
  _url = url;
  SetProgress(0);
}

void AbstractResourceLoader::AddCallback(LoaderDelgate callback) {
  if (!callback) return;
  if (!_isCompleted) {
    _afterFinishedCallbacks.push_back(std::move(callback));
  } else if (!_resultObject.has_value()) {
    callback(false, std::any{});
  }
  // Completed with a result: the caller reads ResultObject or IsSuccess; no late callback.
}

void AbstractResourceLoader::OnFinish(std::any resultObj) {
  auto keepAlive = shared_from_this();  // a callback may drop the last outside reference
  _resultObject = std::move(resultObj);
  const std::any result = _isReadyDisposed ? std::any{} : _resultObject;
  _finishTiming = RealTime();
  SetProgress(1);
  _isError = !result.has_value();
  _isCompleted = true;
  // A callback may add callbacks (a completed loader calls or drops them at once) or release
  // the loader; the queue is walked as it was. An error in a callback propagates to the code
  // that finished the load, and the rest of the queue is not called.
  const std::vector<LoaderDelgate> callbacks = _afterFinishedCallbacks;
  for (const auto& callback : callbacks) callback(result.has_value() && !_isReadyDisposed, result);
  _afterFinishedCallbacks.clear();
  if (_disposeWhenFinished) {
    _disposeWhenFinished = false;
    DoDispose();
  }
}

AbstractResourceLoader::FinishGuard::~FinishGuard() {
  if (_loader->_isCompleted) return;
  engine::Log::Warning("loader's routine ended with its host before the load finished; it fails: " + _loader->_url);
  try {
    _loader->OnFinish({});
  } catch (const std::exception& e) {
    engine::Log::Error("error in a callback of the loader of " + _loader->_url + ": " + e.what());
  } catch (...) {
    engine::Log::Error("error in a callback of the loader of " + _loader->_url);
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Counting and disposal
// ---------------------------------------------------------------------------------------------

void AbstractResourceLoader::Release() {
  --_refCount;
  if (_refCount > 0) return;
  if (_refCount < 0) {
    // More releases than acquisitions: a caller's mistake. The count stays at zero, so a later
    // acquire counts from one again.
    engine::Log::Warning("loader released more often than acquired: " + _url);
    _refCount = 0;
  }
  // A disposed loader is never used again: it does not wait for a sweep a second time.
  if (_isDisposedFinished) return;
  SetIdle(RealTime());
  _isReadyDisposed = true;
  OnReadyDisposed();
}

void AbstractResourceLoader::Release(bool) { Release(); }

void AbstractResourceLoader::Revive() { _isReadyDisposed = false; }

void AbstractResourceLoader::ForceDispose() {
  if (_isQuitApplication) return;
  Dispose();
}

void AbstractResourceLoader::ForceTimeout() {
  if (!_idle) return;
  (*_idle)->second = RealTime() - LoaderDisposeTime - 1;
}

void AbstractResourceLoader::SetIdle(double since) {
  if (_idle) {
    (*_idle)->second = since;  // already idle: the new time, same place
    return;
  }
  auto& idle = UnUsesLoaders();
  _idle = idle.insert(idle.end(), {shared_from_this(), since});
}

void AbstractResourceLoader::LeaveIdle() {
  if (!_idle) return;
  auto entry = *_idle;
  _idle.reset();
  UnUsesLoaders().erase(entry);  // may drop the idle set's reference: the caller holds another
}

void AbstractResourceLoader::Dispose() {
  if (_isDisposedFinished) return;  // disposal runs once
  auto keepAlive = shared_from_this();
  _isDisposedFinished = true;
  LeaveIdle();
  DisposeEvent.Invoke();
  if (!_isForceNew) RemoveEntry(typeid(*this), _url, this);
  // A load still running keeps what it holds until it ends; then OnFinish frees it.
  if (_isCompleted)
    DoDispose();
  else
    _disposeWhenFinished = true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The pool
// ---------------------------------------------------------------------------------------------

std::shared_ptr<AbstractResourceLoader> AbstractResourceLoader::FindLoader(const std::string& path,
                                                                           std::type_index type) {
  auto& pool = State().loadersPool;
  auto byType = pool.find(type);
  if (byType == pool.end()) return nullptr;
  auto found = byType->second.find(path);
  return found == byType->second.end() ? nullptr : found->second;
}

int AbstractResourceLoader::CountOf(std::type_index type) {
  auto& pool = State().loadersPool;
  auto byType = pool.find(type);
  return byType == pool.end() ? 0 : static_cast<int>(byType->second.size());
}

void AbstractResourceLoader::RemoveEntry(std::type_index type, const std::string& url,
                                         const AbstractResourceLoader* only) {
  auto& pool = State().loadersPool;
  auto byType = pool.find(type);
  if (byType == pool.end()) return;
  auto found = byType->second.find(url);
  if (found == byType->second.end()) return;
  // A disposed loader removes only its own entry, never a newer loader of the same URL.
  if (only && found->second.get() != only) return;
  byType->second.erase(found);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sweeps
// ---------------------------------------------------------------------------------------------

int AbstractResourceLoader::CheckGcCollect() {
  LoaderState& state = State();
  if (state.lastGcTime != -1 && RealTime() - state.lastGcTime < GcIntervalTime()) return 0;
  const int disposed = DoGarbageCollect();
  state.lastGcTime = RealTime();
  return disposed;
}

void AbstractResourceLoader::ForceRefreshGCTime() { State().lastGcTime = -1; }

int AbstractResourceLoader::DoGarbageCollect() {
  const double now = RealTime();
  std::vector<std::shared_ptr<AbstractResourceLoader>> due;  // the sweep's own list: re-entrant
  for (const auto& [loader, since] : UnUsesLoaders())
    if (now - since >= LoaderDisposeTime) due.push_back(loader);
  const int count = static_cast<int>(due.size());
  while (!due.empty()) {
    std::shared_ptr<AbstractResourceLoader> loader = std::move(due.back());
    due.pop_back();
    loader->LeaveIdle();
    try {
      loader->Dispose();
    } catch (const std::exception& e) {
      engine::Log::Warning("error while disposing the loader of " + loader->_url + ": " + e.what());
    } catch (...) {
      engine::Log::Warning("error while disposing the loader of " + loader->_url);
    }
  }
  return count;
}

void AbstractResourceLoader::ForceReleseUnusedLoaders() {
  // ForceTimeout does not change the set, so it can be walked directly.
  for (const auto& entry : UnUsesLoaders()) entry.first->ForceTimeout();
}

std::size_t AbstractResourceLoader::IdleCount() { return UnUsesLoaders().size(); }

}  // namespace LoaderEngine
