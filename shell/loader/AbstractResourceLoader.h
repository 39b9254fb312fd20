// LoaderEngine::AbstractResourceLoader: the pooled, reference-counted base of the loaders.
//
// One loader exists per (loader type, URL); every caller that asks for that URL gets the same
// loader and one more count (AutoNew). Release() drops a count; at zero the loader is not freed
// but parked as idle (UnUsesLoaders) and stays in the pool, so a later load of the same URL revives
// it without loading again. CheckGcCollect() disposes the loaders that have been idle for
// LoaderDisposeTime seconds, at most once per GcIntervalTime. Completion callbacks are queued while
// a load runs and called once, in the order added, when it finishes (OnFinish); a load that became
// idle while running finishes with (false, empty).
//
// Loaders are shared objects (std::shared_ptr): the pool, the idle set and each caller hold them,
// and a disposed loader stays valid memory for whoever still holds it (it is never used again).
// Their loading steps are engine routines hosted on the routine host (SetRoutineHost). Times are
// real seconds since the engine started (the frame's realtimeSinceStartup). A host destroyed while
// loads run ends their routines without resuming them: those loads finish at once as failed, so
// no caller waits for good.
//
// Main thread only; no locks. Not for the launcher itself: the downloaded game code uses it.
#pragma once

#include <any>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Signal.h"
#include "shell/loader/IAsyncObject.h"

namespace LoaderEngine {

class AbstractResourceLoader : public IAsyncObject, public std::enable_shared_from_this<AbstractResourceLoader> {
 public:
  ~AbstractResourceLoader() override;
  AbstractResourceLoader(const AbstractResourceLoader&) = delete;
  AbstractResourceLoader& operator=(const AbstractResourceLoader&) = delete;

  // [SECTION] Settings and the routine host
  // Seconds a loader must stay idle before a sweep may dispose it (0: the next sweep takes all).
  static inline float LoaderDisposeTime = 0;
  // Seconds between two sweeps: 1 in the Windows and macOS editors, 0.1 everywhere else.
  static float GcIntervalTime();
  // The component whose routines run the loads (a program or a test sets it; when it is gone
  // or unset, RoutineHost() falls back to its default). A load that needs a routine and finds no
  // host finishes at once as failed. Sync byte loads need none.
  static void SetRoutineHost(engine::Component* host);
  // The routine host, or nullptr.
  static engine::Component* RoutineHost();

  // [SECTION] IAsyncObject
  const std::any& AsyncResult() const override { return ResultObject(); }
  bool IsCompleted() const override { return _isCompleted; }
  bool IsError() const override { return _isError; }
  std::string AsyncMessage() const override { return {}; }
  // Not IsError, has a ResultObject, and not idle.
  bool IsSuccess() const override;

  // [SECTION] State
  // The result: empty until completed and on failure.
  const std::any& ResultObject() const { return _resultObject; }
  // Outstanding acquisitions.
  std::int32_t RefCount() const { return _refCount; }
  // The pool key.
  const std::string& Url() const { return _url; }
  // Made with forceCreateNew: outside the pool, never shared.
  bool IsForceNew() const { return _isForceNew; }
  // The count fell to zero; the loader waits for a sweep (or a revival).
  bool IsReadyDisposed() const { return _isReadyDisposed; }
  // Disposal has run; the loader is out of the pool and never used again.
  bool IsDisposedFinished() const { return _isDisposedFinished; }
  // Real seconds at Init and at finish; -1 until set.
  double InitTiming() const { return _initTiming; }
  double FinishTiming() const { return _finishTiming; }
  // FinishTiming - InitTiming once completed, else -1.
  double FinishUsedTime() const;
  // Load progress, 0 to 1.
  virtual float Progress() const { return _progress; }
  virtual void SetProgress(float progress) { _progress = progress; }
  // A description text (a URL loader puts the downloaded size here).
  virtual const std::string& Desc() const { return _desc; }
  // Stores the text, then raises SetDescEvent with it.
  virtual void SetDesc(std::string desc);

  // Raised when the loader is disposed.
  engine::Signal<> DisposeEvent;
  // Raised with the text whenever Desc is set.
  engine::Signal<const std::string&> SetDescEvent;

  // [SECTION] Counting and disposal
  // Drops one acquisition; at zero the loader becomes idle (see above), unless it is disposed.
  virtual void Release();
  // Same as Release(); `now` is ignored.
  virtual void Release(bool now);
  // Leaves the idle state (an acquire runs it): clears IsReadyDisposed.
  virtual void Revive();
  // Disposes now, unless the quitting mark is set.
  virtual void ForceDispose();
  // For an idle loader: backdates its idle time so that the next sweep takes it. Nothing for a
  // loader in use.
  void ForceTimeout();

  // [SECTION] The pool
  // The pooled loader of `type` for `path`, or nullptr.
  static std::shared_ptr<AbstractResourceLoader> FindLoader(const std::string& path, std::type_index type);
  // Pooled loaders of type T.
  template <class T>
  static int GetCount() {
    return CountOf(typeid(T));
  }
  // The pooled T loader's RefCount for `url`, or 0 when there is none.
  template <class T>
  static std::int32_t GetRefCount(const std::string& url) {
    auto loader = FindLoader(url, typeid(T));
    return loader ? loader->RefCount() : 0;
  }
  // Removes the pool entry only; the loader is neither released nor disposed.
  template <class T>
  static void RemoveURL(const std::string& url) {
    RemoveEntry(typeid(T), url, nullptr);
  }

  // [SECTION] Sweeps
  // Sweeps unless the last sweep was less than GcIntervalTime ago; the number disposed.
  static int CheckGcCollect();
  // Makes the next CheckGcCollect sweep.
  static void ForceRefreshGCTime();
  // One sweep: disposes every loader idle for at least LoaderDisposeTime; the number disposed.
  static int DoGarbageCollect();
  // Makes every idle loader due for the next sweep (ForceTimeout on each).
  static void ForceReleseUnusedLoaders();
  // Idle loaders now.
  static std::size_t IdleCount();

 protected:
  AbstractResourceLoader() = default;

  // Acquires the loader of type T for `url` (see the header paragraph); adds `callback`.
  template <class T>
  static std::shared_ptr<T> AutoNew(const std::string& url, LoaderDelgate callback, bool forceCreateNew,
                                    const std::vector<core::Value>& initArgs) {
    return std::static_pointer_cast<T>(Acquire(
        typeid(T), [] { return std::shared_ptr<AbstractResourceLoader>(new T()); }, url, std::move(callback),
        forceCreateNew, initArgs));
  }

  // Starts the load: sets InitTiming, clears the result and the flags, sets Url, Progress 0.
  virtual void Init(const std::string& url, const std::vector<core::Value>& args);
  // Runs when an acquire finds the loader in the pool; nothing here.
  virtual void ReInit() {}
  // Ends the load once with `resultObj` (empty: failed) and calls the queued callbacks.
  virtual void OnFinish(std::any resultObj);
  // Runs when the count reaches zero; nothing here.
  virtual void OnReadyDisposed() {}
  // Frees what the load holds; runs at disposal once the load has completed.
  virtual void DoDispose() {}
  // The quitting mark: from now on ForceDispose does nothing.
  void MarkQuitApplication() { _isQuitApplication = true; }
  // Real seconds since the engine started (0 without an engine).
  static double RealTime();
  // This loader as T.
  template <class T>
  std::shared_ptr<T> Self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }

  // Held by a loading routine for its whole run. A routine whose host is destroyed is dropped
  // without being resumed, and its locals go with it: a load left unfinished then finishes as
  // failed (its callbacks get false and empty; an error of theirs is logged).
  class FinishGuard {
   public:
    explicit FinishGuard(std::shared_ptr<AbstractResourceLoader> loader) : _loader(std::move(loader)) {}
    ~FinishGuard();
    FinishGuard(const FinishGuard&) = delete;
    FinishGuard& operator=(const FinishGuard&) = delete;

   private:
    std::shared_ptr<AbstractResourceLoader> _loader;
  };

 private:
  using IdleList = std::list<std::pair<std::shared_ptr<AbstractResourceLoader>, double>>;

  static std::shared_ptr<AbstractResourceLoader> Acquire(std::type_index type,
                                                         std::shared_ptr<AbstractResourceLoader> (*make)(),
                                                         const std::string& url, LoaderDelgate callback,
                                                         bool forceCreateNew, const std::vector<core::Value>& args);
  static int CountOf(std::type_index type);
  // Removes the entry (type, url); when `only` is given, only if the entry is that loader.
  static void RemoveEntry(std::type_index type, const std::string& url, const AbstractResourceLoader* only);
  void AddCallback(LoaderDelgate callback);
  void SetIdle(double since);
  void LeaveIdle();
  void Dispose();

  std::vector<LoaderDelgate> _afterFinishedCallbacks;
  std::any _resultObject;
  bool _isCompleted = false;
  bool _isError = false;
  bool _isQuitApplication = false;
  bool _isForceNew = false;
  bool _isReadyDisposed = false;
  double _initTiming = -1;
  double _finishTiming = -1;
  std::int32_t _refCount = 0;
  std::string _url;
  float _progress = 0;
  std::string _desc;
  bool _isDisposedFinished = false;
  bool _disposeWhenFinished = false;         // disposed while loading: DoDispose once it ends
  std::optional<IdleList::iterator> _idle;  // its entry in the idle set, while idle

  // Empties the pool and the idle set between the engines of one process (engine::ResetStaticState).
  static const bool s_staticReset;
};

}  // namespace LoaderEngine
