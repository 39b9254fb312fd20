// assets::detail::Worker: the asset system's background threads for file work (reading and
// decrypting bundles, hashing and moving downloaded files).
//
// One thread per processor core but one, which stays free for the main thread (at least two).
// The threads run at a lower priority than the rest of the program (batch scheduling, a few nice
// steps down): where every core is busy, a frame and the web client's transfers get a core
// before a worker does.
// Jobs start in the order posted but run at once on different threads, so none may count on
// another having finished: each hands its result back through its own locked slot that an
// operation's per-frame step (main thread) picks up. A job never calls into the engine, so one
// that ends after the engine is gone touches nothing of it. RunAll spreads the pieces of one
// piece of work (a bundle's decryption) over the threads. Long work (a package's file check)
// posts one piece per job and its next piece behind what waits, so other jobs are not held up. The first thread starts the others,
// so that the first job's caller (the main thread, while the player waits) pays for one thread,
// not a dozen; jobs posted meanwhile wait for whichever thread comes first. The threads are
// joined when the process ends, after the jobs already posted have run.
//
// Internal to platform/assets.
#pragma once

#include <condition_variable>
#include <cstddef>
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

  // The number of worker threads.
  std::size_t ThreadCount() const { return _count; }
  // Runs `job` on a worker thread; callable from any thread.
  void Post(std::function<void()> job);
  // Runs task(0) ... task(count - 1) on the worker threads and on the calling thread, and
  // returns when all have finished. The caller takes pieces too, so a worker job may call it
  // without waiting on threads that are all busy (or on itself); the helpers go ahead of the
  // jobs already waiting. When a task throws, the other pieces still run
  // to their end and RunAll then rethrows the first exception. Callable from any thread.
  void RunAll(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  Worker();
  void StartOthers();
  void Run();
  void Push(std::function<void()> job, bool first);

  const std::size_t _count;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _stopping = false;
  std::thread _first;
  std::vector<std::thread> _others;  // filled by the first thread alone, read once it is joined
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
