// web::detail::IoLane: one I/O thread with its own curl multi handle, connection pool and limits.
//
// The client has a lane per web::Lane, so requests of one lane never wait for a connection or a
// slot that another lane holds. A lane starts waiting jobs by priority while it is under its
// concurrency limit (and a grouped job while its group is under its own limit), lets curl keep at
// most `maxPerHost` connections to one host, and ends every job whose time limit has passed,
// wherever it is (waiting for a slot, waiting inside curl for a connection, connecting,
// transferring). It reports progress and answers through its sink, from its own thread; the
// client turns them into main-thread posts.
//
// The lane's thread first starts libcurl (CurlLibrary.h) and makes its multi handle, so making a
// lane costs its caller no library load; jobs handed over meanwhile wait in the queue. Without a
// usable libcurl the lane answers every job with the reason, as a connection error.
//
// Submit() and Abort() may be called from any thread; everything else runs on the lane's thread.
// Destroying the lane stops and joins its thread: jobs still open then are dropped unreported
// (the client ends their transfers itself). Internal to platform/web.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/web/CurlJob.h"

namespace web::detail {

class IoLane {
 public:
  // Where a lane's results go; both are called on the lane's thread.
  struct Sink {
    std::function<void(std::uint64_t id, Answer answer)> done;
    std::function<void(std::uint64_t id, std::uint64_t bytes, std::optional<std::uint64_t> expected)> progress;
  };

  // `maxConcurrent` transfers at once (0 = no limit); `maxPerHost` connections to one host (0 =
  // no limit).
  IoLane(std::size_t maxConcurrent, std::size_t maxPerHost, Sink sink);
  ~IoLane();
  IoLane(const IoLane&) = delete;
  IoLane& operator=(const IoLane&) = delete;

  // Queues `job`; it starts in priority order when a slot is free.
  void Submit(std::unique_ptr<Job> job);
  // Queues `jobs` in their order, in one hand-over.
  void Submit(std::vector<std::unique_ptr<Job>> jobs);
  // Drops the job `id` (waiting or running) without reporting it.
  void Abort(std::uint64_t id);

 private:
  using Key = std::pair<int, std::uint64_t>;  // (-priority, order): the order jobs start in
  // A group's jobs as the lane holds them: those running, those let into `_waiting` (no more
  // than its limit leaves room for), and the rest, held back in start order. So the lane never
  // looks at a job its group has no room for: a group handed thousands of requests costs the
  // lane per job that starts or ends, not per waiting job.
  struct GroupQueue {
    std::size_t running = 0;
    std::set<Key> admitted;
    std::map<Key, std::unique_ptr<Job>> held;
  };

  void Run();
  // Starts libcurl and makes the multi handle (false when there is no libcurl: `why` says why).
  bool OpenMulti(std::string& why);
  // The lane's loop without libcurl: each job that arrives is answered with `why`.
  void RunWithoutCurl(const std::string& why);
  // Wakes the lane's thread: through curl once it has its multi handle, else through `_arrived`.
  void Wake(bool multiReady);
  // Queues an arrived job: in `_waiting`, or held back by its group.
  void Enqueue(std::unique_ptr<Job> job);
  void Start(std::unique_ptr<Job> job);
  void Drop(std::uint64_t id);
  // Starts the waiting jobs that the lane's and their groups' limits let run.
  void StartWaiting();
  // Takes `job` out of `_running` (its handle is out of the multi handle): its group's slot frees.
  void Release(const Job& job);
  // Lets `group`'s held jobs into `_waiting` as far as its limit leaves room; forgets a group that
  // has no job left (another one may come to live at its address).
  void Admit(const RequestGroup* group);
  // Ends the jobs whose time limit has passed; returns the milliseconds until the next is due (0
  // when it ended one, so that the freed slot is used at once).
  long EndExpired();
  // Reports progress of running jobs, at most once per interval each; returns the milliseconds
  // until a job with unreported bytes is due.
  long PostProgress();

  const std::size_t _maxConcurrent;
  const std::size_t _maxPerHost;
  const Sink _sink;
  CURLM* _multi = nullptr;  // made on the lane's thread; others use it once `_multiReady`

  // Shared with other threads, under `_mutex`.
  std::mutex _mutex;
  std::condition_variable _arrived;  // for a lane without its multi handle
  bool _multiReady = false;
  std::vector<std::unique_ptr<Job>> _incoming;
  std::vector<std::uint64_t> _aborted;
  bool _stopping = false;

  // The lane's thread only.
  std::map<Key, std::unique_ptr<Job>> _waiting;  // may start as far as their groups go
  std::unordered_map<std::uint64_t, std::unique_ptr<Job>> _running;
  std::unordered_map<const RequestGroup*, GroupQueue> _groups;  // of the jobs that have a group
  // Where each waiting job is (in `_waiting`, or held by its group), for Drop.
  std::unordered_map<std::uint64_t, std::pair<const RequestGroup*, Key>> _waitingAt;
  std::thread _thread;
};

}  // namespace web::detail
