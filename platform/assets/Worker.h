// assets::detail::Worker: the asset system's background threads for file work (reading and
// decrypting bundles, hashing and moving downloaded files).
//
// Jobs run in the order posted, on one of two threads. A job hands its result back through a
// locked slot that an operation's per-frame step (main thread) picks up; a job never calls into
// the engine, so one that ends after the engine is gone touches nothing of it. The threads are
// joined when the process ends, after the jobs already posted have run.
//
// Internal to platform/assets.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace assets::detail {

class Worker {
 public:
  // The process's worker (made on first use).
  static Worker& Shared();
  ~Worker();

  // Runs `job` on a worker thread; callable from any thread.
  void Post(std::function<void()> job);

 private:
  Worker();
  void Run();

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _stopping = false;
  std::vector<std::thread> _threads;
};

// A value that a worker job fills in and the main thread takes: Put() once from the job, then
// TryTake() (non-blocking) or Wait() (blocking) on the main thread.
template <class T>
class Slot {
 public:
  void Put(T value) {
    {
      std::lock_guard lock(_mutex);
      _value.emplace(std::move(value));
    }
    _ready.notify_all();
  }
  // The value, once; no value while the job runs (or after it was taken).
  std::optional<T> TryTake() {
    std::lock_guard lock(_mutex);
    return std::exchange(_value, std::nullopt);
  }
  // Blocks until the job has put its value, then takes it.
  T Wait() {
    std::unique_lock lock(_mutex);
    _ready.wait(lock, [this] { return _value.has_value(); });
    T value = std::move(*_value);
    _value.reset();
    return value;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _ready;
  std::optional<T> _value;
};

}  // namespace assets::detail
