/*
 * Hands closures from any thread to one draining thread through a vector guarded by a mutex.
 */
#include "platform/engine/MainThreadQueue.h"

#include <exception>
#include <string>

#include "platform/engine/Log.h"

namespace engine {

void MainThreadQueue::Post(std::function<void()> work) {
  std::lock_guard lock(_mutex);
  _pending.push_back(std::move(work));
}

std::size_t MainThreadQueue::Drain() {
  std::vector<std::function<void()>> batch;
  {
    // The lock covers only the swap. Closures then run unlocked, so one that calls Post() does not
    // deadlock, and its work lands in the emptied _pending for the next drain.
    std::lock_guard lock(_mutex);
    batch.swap(_pending);
  }
  for (auto& work : batch) {
    // One failing closure must not drop the ones queued after it.
    try {
      work();
    } catch (const std::exception& error) {
      Log::Error(std::string("main-thread work failed: ") + error.what());
    } catch (...) {
      Log::Error("main-thread work failed with an unknown error");
    }
  }
  return batch.size();
}

bool MainThreadQueue::Empty() const {
  std::lock_guard lock(_mutex);
  return _pending.empty();
}

}  // namespace engine
