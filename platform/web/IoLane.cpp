/*
 * Runs curl transfers on one thread. Other threads only leave jobs and abort ids in two vectors
 * under `_mutex`; Run swaps both out, so the remaining queues need no lock and the sink is called
 * without one. A job goes from `_incoming` to `_waiting`, perhaps by way of its group's `held`,
 * then to `_running`, and leaves through the sink or, when aborted, silently. Each round takes in
 * new work, starts what the limits allow, drives curl, hands out results, ends expired jobs,
 * reports progress and sleeps until something is due.
 */
#include "platform/web/IoLane.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/web/CurlLibrary.h"

namespace web::detail {
namespace {

// How often a running transfer reports its progress to the main thread, at most.
constexpr auto kProgressInterval = std::chrono::milliseconds(30);
// The longest the I/O thread sleeps when nothing is due (a wake-up ends the sleep at once).
constexpr long kIdlePollMs = 1000;

// Rounds up, so the sleep never ends just before the due time: 0.4 ms left gives 1, where rounding
// down would give 0 and spin.
long MillisecondsUntil(Clock::time_point due, Clock::time_point now) {
  if (due <= now) return 0;
  return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

}  // namespace

IoLane::IoLane(std::size_t maxConcurrent, std::size_t maxPerHost, Sink sink)
    : _maxConcurrent(maxConcurrent), _maxPerHost(maxPerHost), _sink(std::move(sink)) {
  // Started in the body, once the members Run uses are initialised.
  _thread = std::thread([this] { Run(); });
}

IoLane::~IoLane() {
  bool multiReady = false;
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
    multiReady = _multiReady;
  }
  Wake(multiReady);
  // The thread uses `_multi` until it ends, so the clean-up has to wait for the join.
  _thread.join();
  if (_multi) curl_multi_cleanup(_multi);
}

// `multiReady` is the caller's copy of `_multiReady`, read under `_mutex`; having seen it true,
// the caller may also read `_multi`. A curl wake-up sent between two polls is kept and ends the
// next poll at once.
void IoLane::Wake(bool multiReady) {
  if (multiReady)
    curl_multi_wakeup(_multi);
  else
    _arrived.notify_one();  // lost while the thread still opens libcurl, which looks at the queue next
}

bool IoLane::OpenMulti(std::string& why) {
  why = StartCurl();
  if (why.empty() && !(_multi = curl_multi_init())) why = "curl_multi_init failed";
  if (!why.empty()) return false;
  curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(_maxPerHost));
  std::lock_guard lock(_mutex);
  // Set last, as other threads use `_multi` from here on. On failure it stays false, so senders
  // keep signalling `_arrived`, where RunWithoutCurl waits.
  _multiReady = true;
  return true;
}

void IoLane::RunWithoutCurl(const std::string& why) {
  const std::string reason = kWebUnavailable + why;
  std::unique_lock lock(_mutex);
  for (;;) {
    // The condition is tested before the first sleep, so jobs queued while libcurl was being
    // opened are found without a signal.
    _arrived.wait(lock, [this] { return _stopping || !_incoming.empty() || !_aborted.empty(); });
    if (_stopping) return;
    std::vector<std::unique_ptr<Job>> arrived;
    std::vector<std::uint64_t> dropped;
    arrived.swap(_incoming);
    dropped.swap(_aborted);
    // Unlocked for the callbacks, so that a sink may call Submit or Abort without a deadlock.
    lock.unlock();
    for (auto& job : arrived) {
      if (std::find(dropped.begin(), dropped.end(), job->id) == dropped.end())
        _sink.done(job->id, Answer{Outcome::ConnectionError, 0, reason, {}, {}, 0});
    }
    lock.lock();
  }
}

// Only the first request or abort after the lane took the last ones wakes it (a system call on
// the sender's thread): those that follow before the lane looks are taken with it.
void IoLane::Submit(std::unique_ptr<Job> job) {
  bool wake = false, multiReady = false;
  {
    std::lock_guard lock(_mutex);
    wake = _incoming.empty() && _aborted.empty();
    multiReady = _multiReady;
    _incoming.push_back(std::move(job));
  }
  // Outside the lock, so the woken thread does not run straight into a held mutex.
  if (wake) Wake(multiReady);
}

void IoLane::Submit(std::vector<std::unique_ptr<Job>> jobs) {
  bool wake = false, multiReady = false;
  {
    std::lock_guard lock(_mutex);
    wake = _incoming.empty() && _aborted.empty();
    multiReady = _multiReady;
    if (_incoming.empty())
      _incoming.swap(jobs);
    else
      _incoming.insert(_incoming.end(), std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  }
  if (wake) Wake(multiReady);
}

void IoLane::Abort(std::uint64_t id) {
  bool wake = false, multiReady = false;
  {
    std::lock_guard lock(_mutex);
    wake = _incoming.empty() && _aborted.empty();
    multiReady = _multiReady;
    _aborted.push_back(id);
  }
  if (wake) Wake(multiReady);
}

void IoLane::Enqueue(std::unique_ptr<Job> job) {
  // Smaller keys start first: priority 5 with order 9 gives (-5, 9), ahead of (0, 3). The maps
  // hold one job per key, so waiting jobs of equal priority need different orders.
  const Key key{-job->request.priority, job->order};
  const RequestGroup* group = job->request.group.get();
  _waitingAt[job->id] = {group, key};
  if (!group) {
    _waiting.emplace(key, std::move(job));
    return;
  }
  GroupQueue& queue = _groups[group];
  queue.held.emplace(key, std::move(job));
  // A job that comes before one the group let in takes its place: the group's limit goes to its
  // first jobs in start order.
  if (!queue.admitted.empty() && queue.running + queue.admitted.size() >= group->limit &&
      key < *queue.admitted.rbegin()) {
    // With limit 2, one job running and (0, 7) admitted, an arriving (-5, 9) sends (0, 7) back to
    // `held`, and Admit below lets (-5, 9) in.
    const Key last = *queue.admitted.rbegin();
    queue.admitted.erase(last);
    auto node = _waiting.extract(last);
    _waitingAt[node.mapped()->id] = {group, last};
    queue.held.insert(std::move(node));
  }
  Admit(group);
}

void IoLane::Admit(const RequestGroup* group) {
  const auto it = _groups.find(group);
  if (it == _groups.end()) return;
  GroupQueue& queue = it->second;
  // `held` is tested first for a reason: after Drop the group may have gone with its last job, and
  // `limit` may be read only while a held job keeps the group alive.
  while (!queue.held.empty() && queue.running + queue.admitted.size() < group->limit) {
    auto node = queue.held.extract(queue.held.begin());
    queue.admitted.insert(node.key());
    _waiting.insert(std::move(node));
  }
  if (queue.running == 0 && queue.admitted.empty() && queue.held.empty()) _groups.erase(it);
}

void IoLane::Start(std::unique_ptr<Job> job) {
  const RequestGroup* group = job->request.group.get();
  const char* failure = nullptr;
  if (!Configure(*job))
    failure = "could not set up the request";
  else if (curl_multi_add_handle(_multi, job->easy) != CURLM_OK)
    failure = "could not start the request";
  if (failure) {
    // The job was never counted as running, so Admit is enough here and Release would count one
    // too many down.
    _sink.done(job->id, Answer{Outcome::ConnectionError, 0, failure, {}, {}, 0});
    if (group) Admit(group);  // its place goes to the group's next job
    return;
  }
  // Counts as the last report, so the first progress comes no sooner than one interval after the
  // start.
  job->postedAt = Clock::now();
  if (group) {
    // Held back by its group until now: its limits count from here.
    job->sentAt = job->lastByteAt = job->postedAt;
    ++_groups[group].running;
  }
  _running.emplace(job->id, std::move(job));
}

// Call it before the job is erased, since the group is reached through it. The count goes down
// first so that Admit sees the free place. `_running` is not touched, which keeps EndExpired's
// iterator valid.
void IoLane::Release(const Job& job) {
  const RequestGroup* group = job.request.group.get();
  if (!group) return;
  if (auto it = _groups.find(group); it != _groups.end()) --it->second.running;
  Admit(group);
}

void IoLane::StartWaiting() {
  // Everything in `_waiting` may start as far as its group goes: the lane's own limit decides.
  while (!_waiting.empty() && (_maxConcurrent == 0 || _running.size() < _maxConcurrent)) {
    // Takes the first entry afresh each time, because a job that fails to start may let another of
    // its group into `_waiting`.
    auto node = _waiting.extract(_waiting.begin());
    _waitingAt.erase(node.mapped()->id);
    if (const RequestGroup* group = node.mapped()->request.group.get()) _groups[group].admitted.erase(node.key());
    Start(std::move(node.mapped()));
  }
}

// An id found nowhere is ignored, as when the job finished before its abort was taken.
void IoLane::Drop(std::uint64_t id) {
  if (const auto at = _waitingAt.find(id); at != _waitingAt.end()) {
    // Copied, because the next line erases the entry.
    const auto [group, key] = at->second;
    _waitingAt.erase(at);
    // Nothing erased from `_waiting` means the group still held the job back.
    if (_waiting.erase(key) == 0 && group) _groups[group].held.erase(key);
    if (group) {
      _groups[group].admitted.erase(key);
      Admit(group);
    }
    return;
  }
  if (auto it = _running.find(id); it != _running.end()) {
    curl_multi_remove_handle(_multi, it->second->easy);
    Release(*it->second);
    _running.erase(it);
  }
}

long IoLane::EndExpired() {
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  bool ended = false;
  for (auto it = _waiting.begin(); it != _waiting.end();) {
    if (it->second->request.group) {  // its limits count from its start
      ++it;
      continue;
    }
    const std::string reason = PassedTimeLimit(*it->second, now);
    if (reason.empty()) {
      next = std::min(next, NextTimeLimit(*it->second));
      ++it;
      continue;
    }
    _sink.done(it->second->id, Answer{Outcome::ConnectionError, 0, reason + " (waiting for a free slot)", {}, {}, 0});
    _waitingAt.erase(it->second->id);
    it = _waiting.erase(it);
    ended = true;
  }
  for (auto it = _running.begin(); it != _running.end();) {
    Job& job = *it->second;
    const std::string reason = PassedTimeLimit(job, now);
    if (reason.empty()) {
      next = std::min(next, NextTimeLimit(job));
      ++it;
      continue;
    }
    curl_multi_remove_handle(_multi, job.easy);
    // Curl did not end this transfer itself, so the time-out code is supplied here along with the
    // reason.
    CompleteAnswer(job, CURLE_OPERATION_TIMEDOUT, reason);
    _sink.done(job.id, std::move(job.answer));
    Release(job);
    it = _running.erase(it);
    ended = true;
  }
  if (ended) return 0;  // a slot or a connection is free: the loop goes round at once
  // A limit 250 ms away gives 250; one 5 s away gives the idle maximum of 1000.
  return next == Clock::time_point::max() ? kIdlePollMs : std::min(kIdlePollMs, MillisecondsUntil(next, now));
}

long IoLane::PostProgress() {
  const auto now = Clock::now();
  long wait = kIdlePollMs;
  for (auto& [id, job] : _running) {
    // Without new bytes there is nothing to report, and the job does not shorten the sleep.
    if (job->answer.downloadedBytes == job->postedBytes) continue;
    const auto due = job->postedAt + kProgressInterval;
    if (now < due) {
      // Last report at 100 ms and new bytes seen at 110 ms: 20 ms remain, and the report goes out
      // at 130 ms or later.
      wait = std::min(wait, MillisecondsUntil(due, now));
      continue;
    }
    job->postedBytes = job->answer.downloadedBytes;
    job->postedAt = now;
    std::optional<std::uint64_t> expected;
    if (job->expected > 0) expected = static_cast<std::uint64_t>(job->expected);
    _sink.progress(id, job->postedBytes, expected);
  }
  return wait;
}

void IoLane::Run() {
  if (std::string why; !OpenMulti(why)) return RunWithoutCurl(why);
  for (;;) {
    std::vector<std::unique_ptr<Job>> arrived;
    std::vector<std::uint64_t> dropped;
    {
      std::lock_guard lock(_mutex);
      if (_stopping) break;
      arrived.swap(_incoming);
      dropped.swap(_aborted);
    }
    // Arrivals go in before the aborts are applied, so a job submitted and aborted within one
    // round is found and dropped.
    for (auto& job : arrived) Enqueue(std::move(job));
    for (std::uint64_t id : dropped) Drop(id);
    StartWaiting();

    int active = 0;
    curl_multi_perform(_multi, &active);
    int left = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* user = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
      auto& job = *static_cast<Job*>(user);
      // Copied now, because removing the handle invalidates `message`.
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(_multi, job.easy);
      CompleteAnswer(job, result);
      // Copied, because erasing the entry destroys `job`.
      const std::uint64_t id = job.id;
      _sink.done(id, std::move(job.answer));
      Release(job);
      _running.erase(id);
      finished = true;
    }
    const long limits = EndExpired();
    const long progress = PostProgress();
    // A finished transfer frees a connection or a slot: let curl and the queue use it at once.
    if (finished) continue;
    // Sleeps until the nearer of the two due times, and less when a socket, one of curl's own
    // timers or Wake ends it.
    curl_multi_poll(_multi, nullptr, 0, static_cast<int>(std::min(limits, progress)), nullptr);
  }
  // The handles leave the multi handle before their jobs are destroyed and before the destructor
  // cleans it up.
  for (auto& [id, job] : _running) curl_multi_remove_handle(_multi, job->easy);
  _running.clear();
  _waiting.clear();
  _groups.clear();
  _waitingAt.clear();
}

}  // namespace web::detail
