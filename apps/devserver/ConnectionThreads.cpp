#include "apps/devserver/ConnectionThreads.h"

#include <iterator>

namespace devserver {

void ConnectionThreads::enqueue(std::function<void()> job) {
  const std::lock_guard lock(_mutex);
  ReapFinished();
  if (_running >= _maxThreads) {
    _queued.push_back(std::move(job));
    return;
  }
  ++_running;
  _workers.emplace_back();
  const auto self = std::prev(_workers.end());
  // The thread takes the lock before it touches its entry, so it never sees the entry before
  // its std::thread is stored.
  self->thread = std::thread([this, self, job = std::move(job)]() mutable { Run(self, std::move(job)); });
}

void ConnectionThreads::Run(std::list<Worker>::iterator self, std::function<void()> job) {
  for (;;) {
    job();
    const std::lock_guard lock(_mutex);
    if (_queued.empty()) {
      self->done = true;
      --_running;
      _allDone.notify_all();
      return;
    }
    job = std::move(_queued.front());
    _queued.pop_front();
  }
}

void ConnectionThreads::ReapFinished() {
  // A worker marked done has left its last locked section: joining it under the lock is quick.
  for (auto it = _workers.begin(); it != _workers.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    it = _workers.erase(it);
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(_mutex);
  _allDone.wait(lock, [this] { return _running == 0; });
  ReapFinished();
}

}  // namespace devserver
