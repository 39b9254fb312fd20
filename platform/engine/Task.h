// engine::Task<T>: the awaitable result of an asynchronous call (the HTTP helper's requests).
//
// A Task starts at once when its coroutine is called and runs up to its first co_await. What it
// awaits resumes it on the main thread when it completes (engine::AsyncResult does so for the
// results that workers produce: they post the completion through the main-thread queue). A Task
// that nobody awaits, whose Task object is dropped, still runs to its end and then frees itself.
//
// Awaiting: inside another Task, `co_await task` resumes the awaiting Task when it ends; inside a
// Routine, `co_await task` polls it once per frame (Task has IsDone() and Result()). Result()
// rethrows the exception that ended the body. Main thread only.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "platform/engine/Log.h"

namespace engine {

namespace detail {

// The bookkeeping shared by Task<T> and Task<void>.
struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool detached = false;  // the Task object is gone: free the frame at the end
  bool done = false;

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }

  template <class Promise>
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
      auto& promise = h.promise();
      promise.done = true;
      if (promise.continuation) return promise.continuation;
      if (promise.detached) {
        if (promise.error) LogDetachedError(promise.error);
        h.destroy();
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };

  static void LogDetachedError(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Log::Error(std::string("task ended by an exception nobody awaited: ") + e.what());
    } catch (...) {
      Log::Error("task ended by an unknown exception nobody awaited");
    }
  }
};

}  // namespace detail

template <class T = void>
class Task {
 public:
  struct promise_type : detail::TaskPromiseBase {
    std::optional<T> value;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& result) {
      value.emplace(std::forward<U>(result));
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Release();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  ~Task() { Release(); }

  // True once the body has returned or ended by an exception.
  bool IsDone() const { return !_handle || _handle.promise().done; }
  // The result; rethrows the exception that ended the body. Only when IsDone().
  T& Result() const {
    auto& promise = _handle.promise();
    if (promise.error) std::rethrow_exception(promise.error);
    return *promise.value;
  }

  bool await_ready() const noexcept { return IsDone(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { _handle.promise().continuation = awaiting; }
  T await_resume() const { return std::move(Result()); }

 private:
  explicit Task(Handle handle) : _handle(handle) {}
  void Release() {
    if (!_handle) return;
    if (_handle.promise().done)
      _handle.destroy();
    else
      _handle.promise().detached = true;  // it frees itself when it ends
    _handle = {};
  }
  Handle _handle;
};

template <>
class Task<void> {
 public:
  struct promise_type : detail::TaskPromiseBase {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
    void return_void() {}
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Release();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  ~Task() { Release(); }

  bool IsDone() const { return !_handle || _handle.promise().done; }
  void Result() const {
    if (_handle && _handle.promise().error) std::rethrow_exception(_handle.promise().error);
  }

  bool await_ready() const noexcept { return IsDone(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { _handle.promise().continuation = awaiting; }
  void await_resume() const { Result(); }

 private:
  explicit Task(Handle handle) : _handle(handle) {}
  void Release() {
    if (!_handle) return;
    if (_handle.promise().done)
      _handle.destroy();
    else
      _handle.promise().detached = true;
    _handle = {};
  }
  Handle _handle;
};

}  // namespace engine
