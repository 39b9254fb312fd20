#include "platform/assets/Worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/engine/Log.h"

namespace assets::detail {

namespace {

// The cores this process may run on (its affinity, which a container or `taskset` narrows),
// else the machine's.
unsigned UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

// Every core but one, which stays free for the main thread: a bundle decrypting on every worker
// at once must not make a frame wait for a core.
std::size_t PoolSize() {
  const unsigned cores = UsableCores();
  return std::max(2u, cores > 0 ? cores - 1 : 0u);
}

// How much lower than the thread that makes the pool a worker runs (nice steps, per thread): a
// worker then weighs about a third of a main or I/O thread where they meet on a core.
constexpr int kWorkerNiceSteps = 5;

// Puts the calling worker thread below the main thread and the web client's I/O thread, so that
// where every core is busy (a bundle decrypting on every worker, a download hashing and flushing
// its files, other programs) those two get the core first, and a worker woken by a post waits for
// a free core instead of pre-empting the thread that posted (batch scheduling). Best effort: a
// system that refuses leaves the thread as it is.
void LowerThisThread() {
#ifdef __linux__
  sched_param param{};
  param.sched_priority = 0;
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);  // -1 is a nice value too: errno tells
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(nice + kWorkerNiceSteps, 19));
#endif
}

}  // namespace

Worker& Worker::Shared() {
  static Worker worker;
  return worker;
}

Worker::Worker() : _count(PoolSize()) {
  // The first thread starts the others before it lowers itself, so that each of them lowers
  // itself from the program's own priority, as the first does.
  _first = std::thread([this] {
    StartOthers();
    LowerThisThread();
    Run();
  });
}

Worker::~Worker() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  // The first thread started every other one before it ran a job; one that starts after the
  // notice finds the pool stopping under the lock and ends once no job is left.
  _first.join();
  for (auto& thread : _others) thread.join();
}

void Worker::StartOthers() {
  try {
    for (std::size_t i = 1; i < _count; ++i)
      _others.emplace_back([this] {
        LowerThisThread();
        Run();
      });
  } catch (const std::system_error& e) {
    // Fewer threads only make the jobs wait longer; RunAll's caller takes pieces itself.
    engine::Log::Warning("assets: " + std::to_string(_others.size() + 1) + " of " + std::to_string(_count) +
                         " worker threads started: " + e.what());
  }
}

void Worker::Post(std::function<void()> job) { Push(std::move(job), false); }

void Worker::Push(std::function<void()> job, bool first) {
  {
    std::lock_guard lock(_mutex);
    if (first)
      _jobs.push_front(std::move(job));
    else
      _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
}

namespace {

// The pieces of one RunAll: each thread that joins takes the next untaken piece until none is
// left. A helper that starts after every piece was taken touches nothing but the counters, so
// the batch outlives the call only through the helpers' shared ownership.
struct Batch {
  Batch(std::size_t n, const std::function<void(std::size_t)>& t) : count(n), task(&t) {}
  const std::size_t count;
  const std::function<void(std::size_t)>* task;  // the caller's, valid until every piece finished
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex mutex;
  std::condition_variable allFinished;
  std::exception_ptr failure;  // the first piece's exception, rethrown by RunAll (under mutex)

  void Drain() {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      // A piece that throws still counts as finished: RunAll must not return (and free the task)
      // while other pieces run, nor wait for ever.
      try {
        (*task)(i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
      if (finished.fetch_add(1) + 1 == count) {
        std::lock_guard lock(mutex);
        allFinished.notify_all();
      }
    }
  }
};

}  // namespace

void Worker::RunAll(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>(count, task);
  const std::size_t helpers = std::min(count - 1, _count);
  for (std::size_t i = 0; i < helpers; ++i) Push([batch] { batch->Drain(); }, true);
  batch->Drain();
  std::unique_lock lock(batch->mutex);
  batch->allFinished.wait(lock, [&] { return batch->finished.load() == count; });
  if (batch->failure) std::rethrow_exception(batch->failure);
}

void Worker::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(_mutex);
      _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
      if (_jobs.empty()) return;  // stopping, and nothing left
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("assets: a worker job failed: ") + e.what());
    }
  }
}

}  // namespace assets::detail
