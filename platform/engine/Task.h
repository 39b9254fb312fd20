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

// Owns a Task's coroutine frame: frees it when done, or lets it free itself when the Task is
// dropped before the end.
template <class Promise>
class TaskOwner {
 public:
  using Handle = std::coroutine_handle<Promise>;

  TaskOwner() = default;
  explicit TaskOwner(Handle handle) : _handle(handle) {}
  TaskOwner(TaskOwner&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  TaskOwner& operator=(TaskOwner&& other) noexcept {
    if (this != &other) {
      Release();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  ~TaskOwner() { Release(); }

  // True once the body has returned or ended by an exception.
  bool IsDone() const { return !_handle || _handle.promise().done; }
  bool await_ready() const noexcept { return IsDone(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { _handle.promise().continuation = awaiting; }

 protected:
  // Rethrows the exception that ended the body, if any.
  void RethrowError() const {
    if (_handle && _handle.promise().error) std::rethrow_exception(_handle.promise().error);
  }
  Handle _handle;

 private:
  void Release() {
    if (!_handle) return;
    if (_handle.promise().done)
      _handle.destroy();
    else
      _handle.promise().detached = true;  // it frees itself when it ends
    _handle = {};
  }
};

}  // namespace detail

template <class T = void>
class Task;

template <class T>
struct TaskPromise : detail::TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  FinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
};

template <>
struct TaskPromise<void> : detail::TaskPromiseBase {
  Task<void> get_return_object();
  FinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  void return_void() {}
};

template <class T>
class Task : public detail::TaskOwner<TaskPromise<T>> {
 public:
  using promise_type = TaskPromise<T>;
  using detail::TaskOwner<promise_type>::TaskOwner;

  // The result; rethrows the exception that ended the body. Only when IsDone().
  T& Result() const {
    this->RethrowError();
    return *this->_handle.promise().value;
  }
  T await_resume() const { return std::move(Result()); }
};

template <>
class Task<void> : public detail::TaskOwner<TaskPromise<void>> {
 public:
  using promise_type = TaskPromise<void>;
  using detail::TaskOwner<promise_type>::TaskOwner;

  // Rethrows the exception that ended the body. Only when IsDone().
  void Result() const { RethrowError(); }
  void await_resume() const { Result(); }
};

template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

}  // namespace engine
