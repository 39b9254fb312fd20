// Test helpers for the Java bridge: a main-thread queue that a test drains frame by frame, and a
// recorder of the messages that reach named objects.
//
// The queue behaves as the engine's: Post() from any thread, Drain() on the test's thread runs
// what was posted before it began (a closure posted meanwhile waits for the next Drain). Waits for
// posts from Java threads are bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/java/Bridge.h"

namespace javatest {

class FrameQueue {
 public:
  void Post(std::function<void()> work) {
    std::lock_guard lock(_mutex);
    _pending.push_back(std::move(work));
    _posted.notify_all();
  }

  // One frame's drain; returns how many closures ran.
  std::size_t Drain() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(_mutex);
      batch.swap(_pending);
    }
    for (auto& work : batch) work();
    return batch.size();
  }

  // Waits until something is pending; false when `bound` passed first.
  bool WaitForPost(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(_mutex);
    return _posted.wait_for(lock, bound, [&] { return !_pending.empty(); });
  }

  java::PostToMain Poster() {
    return [this](std::function<void()> work) { Post(std::move(work)); };
  }

 private:
  std::mutex _mutex;
  std::condition_variable _posted;
  std::vector<std::function<void()>> _pending;
};

struct Message {
  std::string objectName;
  std::string method;
  std::string text;
  std::thread::id thread;
};

class MessageLog {
 public:
  java::MessageSink Sink() {
    return [this](const std::string& object, const std::string& method, const std::string& text) {
      messages.push_back({object, method, text, std::this_thread::get_id()});
    };
  }
  std::vector<Message> messages;
};

}  // namespace javatest
