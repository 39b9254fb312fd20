// engine::MainThreadQueue: the one way results cross from worker threads to the main thread.
//
// Workers (the web layer's I/O thread, the asset system's file worker, a JVM's callback thread)
// Post() closures; the engine drains the queue at the start of every frame and runs them on the
// main thread in the order they were posted. A closure posted while the queue drains runs in the
// next frame, so a drain always ends. A paced host may also run the workers' closures between two
// frames, as they arrive (WaitForWorkers, DrainWorkers), so that an answer does not sit in the
// queue until the next frame; what the main thread posts for itself still runs in the next frame.
// The main thread is the one that made the queue. Post() is thread-safe; the rest is for the
// main thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Queues `work` for the main thread; callable from any thread.
  void Post(std::function<void()> work);
  // Runs everything posted before this call began; main thread only. Returns how many ran.
  std::size_t Drain();
  // Runs what the workers posted before this call began, in their order, and leaves what the
  // main thread posted for the next Drain(). Returns how many ran.
  std::size_t DrainWorkers();
  // Whether anything is waiting.
  bool Empty() const;
  // Sleeps until a worker posts or `deadline` comes; returns whether a worker's closure waits.
  bool WaitForWorkers(std::chrono::steady_clock::time_point deadline);

 private:
  struct Item {
    std::function<void()> work;
    bool fromWorker = false;
  };
  // Runs `batch` in order; one failing closure does not drop the ones after it.
  static void Run(std::vector<Item>& batch);

  const std::thread::id _mainThread = std::this_thread::get_id();
  mutable std::mutex _mutex;
  std::condition_variable _workerPosted;
  std::vector<Item> _pending;
  std::size_t _fromWorkers = 0;  // how many of `_pending` came from workers
};

}  // namespace engine
