// engine::AsyncResult<T>: a one-shot result that a Task can await and a Routine can poll.
//
// The producer keeps the AsyncResult and calls Set() or Fail() once, on the main thread (a worker
// posts that call through the main-thread queue). An awaiting Task resumes inside that call; a
// Routine that awaits it sees IsDone() at its next frame. Copies share one state. Main thread only.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace engine {

template <class T>
class AsyncResult {
 public:
  AsyncResult() : _state(std::make_shared<State>()) {}

  // Completes with a value; resumes an awaiting Task. A second completion is a programming error.
  void Set(T value) {
    if (_state->done) throw std::logic_error("AsyncResult completed twice");
    _state->value.emplace(std::move(value));
    Complete();
  }
  // Completes with an error that Result() (and co_await) rethrows.
  void Fail(std::exception_ptr error) {
    if (_state->done) throw std::logic_error("AsyncResult completed twice");
    _state->error = std::move(error);
    Complete();
  }

  bool IsDone() const { return _state->done; }
  T& Result() const {
    if (_state->error) std::rethrow_exception(_state->error);
    return *_state->value;
  }

  bool await_ready() const noexcept { return IsDone(); }
  void await_suspend(std::coroutine_handle<> awaiting) { _state->waiting = awaiting; }
  T await_resume() const { return std::move(Result()); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiting;
    bool done = false;
  };
  void Complete() {
    _state->done = true;
    if (auto waiting = std::exchange(_state->waiting, {})) waiting.resume();
  }
  std::shared_ptr<State> _state;
};

}  // namespace engine
