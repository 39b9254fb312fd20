// engine::MainThreadQueue: the one way results cross from worker threads to the main thread.
//
// Workers (the web layer's I/O thread, the asset system's file worker, a JVM's callback thread)
// Post() closures; the engine drains the queue at the start of every frame and runs them on the
// main thread in the order they were posted. A closure posted while the queue drains runs in the
// next frame, so a drain always ends. Post() is thread-safe; Drain() is for the main thread only.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  // Queues `work` for the main thread; callable from any thread.
  void Post(std::function<void()> work);
  // Runs everything posted before this call began; main thread only. Returns how many ran.
  std::size_t Drain();
  // Whether anything is waiting.
  bool Empty() const;

 private:
  mutable std::mutex _mutex;
  std::vector<std::function<void()>> _pending;
};

}  // namespace engine
