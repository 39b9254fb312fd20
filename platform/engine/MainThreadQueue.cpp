/*
 * Posted closures collect in one list, each tagged by whether a thread other than the queue's
 * maker posted it. Both drains move their share out under the mutex and run it unlocked, so a
 * closure may itself call Post. _fromWorkers tracks the tagged entries and lets WaitForWorkers
 * sleep until there is one.
 */
#include "platform/engine/MainThreadQueue.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/engine/Log.h"

namespace engine {

void MainThreadQueue::Post(std::function<void()> work) {
  const bool fromWorker = std::this_thread::get_id() != _mainThread;
  {
    std::lock_guard lock(_mutex);
    _pending.push_back({std::move(work), fromWorker});
    if (fromWorker) ++_fromWorkers;
  }
  if (fromWorker) _workerPosted.notify_one();
}

std::size_t MainThreadQueue::Drain() {
  std::vector<Item> batch;
  {
    std::lock_guard lock(_mutex);
    batch.swap(_pending);
    _fromWorkers = 0;
  }
  Run(batch);
  return batch.size();
}

std::size_t MainThreadQueue::DrainWorkers() {
  std::vector<Item> batch;
  {
    std::lock_guard lock(_mutex);
    if (_fromWorkers == 0) return 0;
    // Stable, so both groups keep their order: M1 W1 M2 W2 becomes M1 M2 W1 W2, with `own` at W1.
    const auto own = std::stable_partition(_pending.begin(), _pending.end(), [](const Item& item) { return !item.fromWorker; });
    batch.assign(std::make_move_iterator(own), std::make_move_iterator(_pending.end()));
    _pending.erase(own, _pending.end());
    _fromWorkers = 0;
  }
  Run(batch);
  return batch.size();
}

void MainThreadQueue::Run(std::vector<Item>& batch) {
  for (auto& item : batch) {
    try {
      item.work();
    } catch (const std::exception& error) {
      Log::Error(std::string("main-thread work failed: ") + error.what());
    } catch (...) {
      Log::Error("main-thread work failed with an unknown error");
    }
  }
}

bool MainThreadQueue::Empty() const {
  std::lock_guard lock(_mutex);
  return _pending.empty();
}

bool MainThreadQueue::WaitForWorkers(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(_mutex);
  // The predicate catches closures posted before the wait and ignores spurious wake-ups.
  return _workerPosted.wait_until(lock, deadline, [this] { return _fromWorkers > 0; });
}

}  // namespace engine
