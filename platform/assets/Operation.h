// assets::AsyncOperation, assets::GameAsyncOperation and the per-frame operation scheduler.
//
// Every asynchronous step of the asset system is an operation: it has a status (None before it
// starts, Processing while it runs, then Succeed or Failed), a progress from 0 to 1, an error
// text when it failed, and a completion notification. Routines await one with `co_await op`
// (it has IsDone()); tasks and callbacks use OnCompleted().
//
// The scheduler runs once per frame as an engine frame step (after the main-thread queue and
// before the components' steps): it starts the operations handed to it since the last frame
// (their start step), then calls the per-frame step of every running operation, higher priority
// first. An operation finishes by calling Finish(); the scheduler drops it then. Aborting (when
// its package is destroyed, or the asset system is) calls the abort step and fails it.
//
// Custom operations derive from GameAsyncOperation and give OnStart, OnUpdate and OnAbort; they
// are made with std::make_shared, as the scheduler shares them.
//
// Main thread only. Not for work on other threads: a worker's result reaches an operation through
// the engine's main-thread queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Types.h"

namespace assets {

class OperationScheduler;

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using CompletedCallback = std::function<void(AsyncOperation&)>;

  AsyncOperation() = default;
  virtual ~AsyncOperation();
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  // None, Processing, Succeed or Failed.
  OperationStatus Status() const { return _status; }
  // True once the status is Succeed or Failed.
  bool IsDone() const { return _status == OperationStatus::Succeed || _status == OperationStatus::Failed; }
  // 0 to 1; 1 once done.
  float Progress() const { return _progress; }
  // What went wrong, when the status is Failed; empty otherwise.
  const std::string& Error() const { return _error; }

  // Operations with a higher priority take their per-frame step first.
  int Priority() const { return _priority; }
  void SetPriority(int priority) { _priority = priority; }

  // Calls `callback` once the operation is done (at once, inside this call, when it already is).
  void OnCompleted(CompletedCallback callback);
  // Runs the operation to its end now, on the calling frame, where its kind can (a load from
  // local files can; a network request cannot, and stays as it is).
  void WaitForAsyncComplete();

 protected:
  // Ends the operation with Succeed or Failed (and an error text), calls the completion
  // callbacks and lets the scheduler drop it. Later calls are ignored.
  void Finish(OperationStatus status, std::string error = {});
  void SetProgress(float progress) { _progress = progress; }

  // The start step: once, in the first scheduler pass after the operation was handed over.
  virtual void InternalStart() {}
  // The start step when blocking completion comes first; the default is the start step.
  virtual void InternalStartSync() { InternalStart(); }
  // The per-frame step, while the status is Processing.
  virtual void InternalUpdate() {}
  // Between two frames, where the host runs what arrived meanwhile: the operation may carry on
  // with it (take answers, send the next requests) as its per-frame step would. The default does
  // nothing.
  virtual void InternalStepBetweenFrames() {}
  // The abort step, when the operation is stopped before its end.
  virtual void InternalAbort() {}
  // Blocking completion; the default does nothing (the operation cannot be hurried).
  virtual void InternalWaitForComplete() {}
  // A blocking completion for an operation that waits on the web: runs the engine's main-thread
  // queue (where the answers arrive) and the per-frame step until the operation is done, 1 ms
  // apart. Queued main-thread work then runs inside the caller's step.
  void StepUntilDone();

 private:
  friend class OperationScheduler;
  void Start();
  void Abort(const std::string& reason);

  OperationStatus _status = OperationStatus::None;
  float _progress = 0;
  std::string _error;
  int _priority = 0;
  bool _started = false;
  std::string _owner;  // the package whose operation this is ("" for none)
  std::vector<CompletedCallback> _callbacks;
};

// The base of custom operations: the scheduler calls OnStart once, then OnUpdate every frame
// while the status is Processing; OnAbort when the operation is stopped. Call Finish() to end.
class GameAsyncOperation : public AsyncOperation {
 protected:
  virtual void OnStart() = 0;
  virtual void OnUpdate() = 0;
  virtual void OnAbort() = 0;

 private:
  void InternalStart() final { OnStart(); }
  void InternalUpdate() final { OnUpdate(); }
  void InternalAbort() final { OnAbort(); }
};

// Runs operations once per frame. The asset system owns one; main thread only.
class OperationScheduler {
 public:
  OperationScheduler() = default;
  OperationScheduler(const OperationScheduler&) = delete;
  OperationScheduler& operator=(const OperationScheduler&) = delete;

  // Hands `operation` over: it is Processing from now on and starts in the next pass. `owner`
  // names the package it belongs to (aborted with it). Starting an operation twice is misuse.
  void Start(std::shared_ptr<AsyncOperation> operation, std::string owner = {});
  // Start, but the operation's start step runs at once, inside this call (its first update in
  // the next pass): the asset system's own operations, whose work (a worker job, a request)
  // should not wait a frame to begin. Custom operations are started in a pass (Start).
  void StartNow(std::shared_ptr<AsyncOperation> operation, std::string owner = {});
  // One pass: start the new operations, then step the running ones by priority.
  void Update();
  // Between two frames: the between-frames step of each running operation, by priority (none
  // starts here).
  void StepBetweenFrames();
  // Aborts every operation of `owner` (its abort step runs, then it fails with `reason`).
  void Abort(const std::string& owner, const std::string& reason);
  // Aborts every operation.
  void AbortAll(const std::string& reason);
  // Operations not yet done.
  std::size_t Count() const;

 private:
  // Runs `step` of each running operation not yet done, in order; a step that throws fails it.
  void StepRunning(void (AsyncOperation::*step)());

  std::vector<std::shared_ptr<AsyncOperation>> _running;
  std::vector<std::shared_ptr<AsyncOperation>> _new;
  std::vector<std::shared_ptr<AsyncOperation>> _pass;  // the running ones a pass steps (kept for its room)
};

}  // namespace assets
