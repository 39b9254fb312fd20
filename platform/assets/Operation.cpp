/*
 * Carries operations from hand-over to their end. The scheduler queues an operation, starts it,
 * steps it by priority and drops it once done, while a blocking wait can start it ahead of its
 * pass. Success, failure, abort and an exception from a scheduled step all end in Finish, which
 * settles the status once and then runs the callbacks.
 */
#include "platform/assets/Operation.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::OnCompleted(CompletedCallback callback) {
  if (!callback) return;
  if (IsDone()) {
    callback(*this);
    return;
  }
  _callbacks.push_back(std::move(callback));
}

void AsyncOperation::WaitForAsyncComplete() {
  if (IsDone()) return;
  // Handed over but still waiting for its pass: it starts here, and the flag keeps Update from
  // starting it again.
  if (_status == OperationStatus::Processing && !_started) {
    _started = true;
    try {
      InternalStartSync();
    } catch (const std::exception& e) {
      Finish(OperationStatus::Failed, e.what());
    }
  }
  if (!IsDone()) InternalWaitForComplete();
}

void AsyncOperation::StepUntilDone() {
  engine::Engine* engine = engine::Engine::Current();
  while (!IsDone()) {
    // Draining first lets answers that have already arrived reach the operation before its step
    // looks for them.
    if (engine) engine->MainQueue().Drain();
    InternalUpdate();
    if (!IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AsyncOperation::Finish(OperationStatus status, std::string error) {
  // The first result stands, so a late Finish changes neither status nor error and runs no
  // callback twice.
  if (IsDone()) return;
  assert(status == OperationStatus::Succeed || status == OperationStatus::Failed);
  _status = status;
  _error = status == OperationStatus::Failed ? std::move(error) : std::string();
  _progress = 1;
  auto keep = weak_from_this().lock();  // a callback may drop the last owner
  // The status is already final, so a callback registered from inside another runs at once and
  // never touches this list.
  auto callbacks = std::move(_callbacks);
  _callbacks.clear();
  for (auto& callback : callbacks) {
    try {
      callback(*this);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("assets: a completion callback failed: ") + e.what());
    }
  }
}

void AsyncOperation::Start() {
  // Set before the start step, so a blocking wait made inside that step does not start it a second
  // time.
  _started = true;
  try {
    InternalStart();
  } catch (const std::exception& e) {
    Finish(OperationStatus::Failed, e.what());
  }
}

// The abort step runs while the operation is still unfinished. If that step calls Finish itself,
// its result stands and `reason` is ignored.
void AsyncOperation::Abort(const std::string& reason) {
  if (IsDone()) return;
  try {
    InternalAbort();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("assets: an abort step failed: ") + e.what());
  }
  Finish(OperationStatus::Failed, reason);
}

void OperationScheduler::Start(std::shared_ptr<AsyncOperation> operation, std::string owner) {
  assert(operation && operation->_status == OperationStatus::None && "an operation is started once");
  operation->_status = OperationStatus::Processing;
  operation->_owner = std::move(owner);
  _new.push_back(std::move(operation));
}

void OperationScheduler::StartNow(std::shared_ptr<AsyncOperation> operation, std::string owner) {
  assert(operation && operation->_status == OperationStatus::None && "an operation is started once");
  operation->_status = OperationStatus::Processing;
  operation->_owner = std::move(owner);
  operation->Start();
  // An operation that ends in its start step never enters the list. One started during a pass is
  // not in that pass's snapshot, so its first step comes later.
  if (!operation->IsDone()) _running.push_back(std::move(operation));
}

void OperationScheduler::Update() {
  // Operations handed over during this pass start in the next one.
  auto starting = std::move(_new);
  _new.clear();
  for (auto& op : starting) {
    // A blocking wait may have started or even finished it since the hand-over; a finished one is
    // skipped below and erased at the end of this pass.
    if (!op->IsDone() && !op->_started) op->Start();
    _running.push_back(std::move(op));
  }
  // Most passes find the order of the last one; sorting only when it changed spares each frame
  // the sort's buffer.
  const auto byPriority = [](const auto& a, const auto& b) { return a->_priority > b->_priority; };
  // Stable, so equal priorities keep their order: 0, 5, 0 becomes 5, 0, 0 with the two zeros as
  // they were.
  if (!std::is_sorted(_running.begin(), _running.end(), byPriority))
    std::stable_sort(_running.begin(), _running.end(), byPriority);
  StepRunning(&AsyncOperation::InternalUpdate);
  std::erase_if(_running, [](const auto& op) { return op->IsDone(); });
}

void OperationScheduler::StepBetweenFrames() { StepRunning(&AsyncOperation::InternalStepBetweenFrames); }

void OperationScheduler::StepRunning(void (AsyncOperation::*step)()) {
  // Steps may start or finish other operations (never run a pass: the snapshot is the
  // scheduler's); walk a snapshot. Every running operation has started.
  assert(_pass.empty() && "a scheduler pass is not entered from inside a pass");
  // The copied pointers keep each operation alive through the walk, even if a step aborts it and
  // it leaves `_running`.
  _pass.assign(_running.begin(), _running.end());
  for (auto& op : _pass) {
    // An earlier step in this same pass may have finished it.
    if (op->IsDone()) continue;
    try {
      ((*op).*step)();
    } catch (const std::exception& e) {
      op->Finish(OperationStatus::Failed, e.what());
    }
  }
  _pass.clear();
}

void OperationScheduler::Abort(const std::string& owner, const std::string& reason) {
  // Walks a copy, because abort steps and completion callbacks may start operations and so change
  // both lists.
  auto all = _running;
  all.insert(all.end(), _new.begin(), _new.end());
  for (auto& op : all)
    if (op->_owner == owner) op->Abort(reason);
  std::erase_if(_running, [](const auto& op) { return op->IsDone(); });
  std::erase_if(_new, [](const auto& op) { return op->IsDone(); });
}

void OperationScheduler::AbortAll(const std::string& reason) {
  // Both lists are emptied before the first abort, so an operation that a callback hands over
  // meanwhile stays scheduled and is not aborted here.
  auto all = std::move(_running);
  all.insert(all.end(), _new.begin(), _new.end());
  _running.clear();
  _new.clear();
  for (auto& op : all) op->Abort(reason);
}

std::size_t OperationScheduler::Count() const { return _running.size() + _new.size(); }

}  // namespace assets
