#include "platform/assets/Worker.h"

#include <exception>

#include "platform/engine/Log.h"

namespace assets::detail {

Worker& Worker::Shared() {
  static Worker worker;
  return worker;
}

Worker::Worker() {
  for (int i = 0; i < 2; ++i) _threads.emplace_back([this] { Run(); });
}

Worker::~Worker() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  for (auto& thread : _threads) thread.join();
}

void Worker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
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
