// engine::Routine: a cooperative routine, resumed by the engine once per frame on the main thread.
//
// A Routine is a C++20 coroutine started on a host component (Component::StartRoutine). It runs
// at once up to its first wait, and then the engine resumes it in the routine step of a later
// frame, once what it waits for is over. It can wait for:
//   co_await engine::NextFrame{};           the next frame
//   co_await engine::WaitSeconds{0.5};      scaled seconds (affected by the time scale)
//   co_await engine::WaitRealSeconds{0.5};  real seconds (not affected)
//   co_await engine::WaitUntil{predicate};  a condition, checked once per frame
//   co_await otherRoutine();                another routine, run to its end inside this one
//   co_await operation;                     anything with `bool IsDone() const` (by reference or
//                                           smart pointer): an asset or web operation, a Task<T>;
//                                           the result is `operation.Result()` when it has one
// A wait never ends in the frame it began: every co_await lasts at least until the next frame,
// except awaiting an operation that is already done or a routine that ends without waiting, and
// an awaited operation that completes between two frames (RoutineRunner::StepCompleted): the
// routine goes on at once then, so the step that the operation's result unblocks (the next
// request of an exchange, say) does not wait for the next frame.
//
// A routine ends when its body returns, when it is stopped, or when its host is destroyed (it is
// then never resumed again). An exception inside a routine ends that routine (and the routines
// awaiting it) and is logged at error level; it never ends the process.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/engine/Clock.h"

namespace engine {

class RoutineRunner;

struct NextFrame {};
struct WaitSeconds {
  double seconds = 0;
};
struct WaitRealSeconds {
  double seconds = 0;
};
struct WaitUntil {
  std::function<bool()> condition;
};

// What the innermost suspended coroutine of a running routine waits for.
struct RoutineWait {
  enum class Kind { NextFrame, ScaledTime, RealTime, Condition, Operation };
  Kind kind = Kind::NextFrame;
  double until = 0;                  // for ScaledTime and RealTime
  std::function<bool()> condition;  // for Condition, and for Operation: whether it is done
};

// Shared by every coroutine of one running routine (the root and the routines it awaits).
struct RoutineContext {
  RoutineRunner* runner = nullptr;
  std::coroutine_handle<> leaf;  // the innermost suspended coroutine, resumed when the wait ends
  RoutineWait wait;
  long long suspendFrame = 0;    // frame in which the wait began
};

template <class Op>
concept PollableOperation = requires(const Op& op) {
  { op.IsDone() } -> std::convertible_to<bool>;
};

class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  ~Routine() { Reset(); }

  // True once the body has returned (or ended by an exception); an empty Routine is done.
  bool Done() const { return !_handle || _handle.done(); }
  // The exception that ended the body, if any.
  std::exception_ptr Error() const;

 private:
  friend class RoutineRunner;
  friend struct RoutineAwaiter;
  explicit Routine(Handle handle) : _handle(handle) {}
  void Reset() {
    if (_handle) _handle.destroy();
    _handle = {};
  }
  Handle _handle;
};

// Awaiting another routine: it starts at once and this one resumes when it ends.
struct RoutineAwaiter {
  Routine child;
  bool await_ready() const noexcept { return child.Done(); }
  template <class Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept;
  void await_resume() const {
    if (auto error = child.Error()) std::rethrow_exception(error);
  }
};

// Suspends the routine with the given wait.
struct WaitAwaiter {
  RoutineWait wait;
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> h) noexcept;
  void await_resume() const noexcept {}
};

// Awaiting an operation: polled once per frame until IsDone().
template <class Ref>
struct OperationAwaiter {
  Ref op;  // a reference or a smart pointer to the operation
  auto& Target() const {
    if constexpr (requires { *op; } && !PollableOperation<std::remove_cvref_t<Ref>>)
      return *op;
    else
      return op;
  }
  bool await_ready() const { return Target().IsDone(); }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> h) {
    WaitAwaiter waiter{RoutineWait{RoutineWait::Kind::Operation, 0, [this] { return Target().IsDone(); }}};
    waiter.await_suspend(h);
  }
  decltype(auto) await_resume() const {
    if constexpr (requires { Target().Result(); })
      return Target().Result();
  }
};

struct Routine::promise_type {
  RoutineContext* context = nullptr;
  std::coroutine_handle<> continuation;  // the routine awaiting this one, if any
  std::exception_ptr error;

  Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception() { error = std::current_exception(); }

  RoutineAwaiter await_transform(Routine child) { return {std::move(child)}; }
  WaitAwaiter await_transform(NextFrame) { return {RoutineWait{RoutineWait::Kind::NextFrame, 0, {}}}; }
  WaitAwaiter await_transform(WaitSeconds wait);
  WaitAwaiter await_transform(WaitRealSeconds wait);
  WaitAwaiter await_transform(WaitUntil wait) {
    return {RoutineWait{RoutineWait::Kind::Condition, 0, std::move(wait.condition)}};
  }
  template <class Op>
    requires PollableOperation<std::remove_cvref_t<Op>>
  OperationAwaiter<Op&> await_transform(Op& op) {
    return {op};
  }
  // A temporary operation (a Task called in the co_await expression) is kept by the awaiter.
  template <class Op>
    requires(PollableOperation<Op> && !std::is_reference_v<Op>)
  OperationAwaiter<Op> await_transform(Op&& op) {
    return {std::move(op)};
  }
  template <class Ptr>
    requires(requires(Ptr p) { { p->IsDone() } -> std::convertible_to<bool>; } &&
             !PollableOperation<std::remove_cvref_t<Ptr>>)
  OperationAwaiter<std::remove_cvref_t<Ptr>> await_transform(Ptr&& pointer) {
    return {std::forward<Ptr>(pointer)};
  }
};

inline std::exception_ptr Routine::Error() const { return _handle ? _handle.promise().error : nullptr; }

template <class Promise>
std::coroutine_handle<> RoutineAwaiter::await_suspend(std::coroutine_handle<Promise> parent) noexcept {
  auto& promise = child._handle.promise();
  promise.continuation = parent;
  promise.context = parent.promise().context;
  return child._handle;
}

// Identifies a started routine, to stop it.
struct RoutineHandle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// Runs the routines of one engine. Main thread only.
class RoutineRunner {
 public:
  explicit RoutineRunner(const FrameTime& time) : _time(time) {}
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Starts `routine` hosted by the object behind `host` (identity `hostId`): it runs at once up
  // to its first wait. Returns an empty handle when it ended without waiting.
  RoutineHandle Start(Routine routine, core::LivenessToken host, const void* hostId);
  // Resumes every routine whose wait is over (the engine's routine step).
  void Step();
  // Between two frames: resumes the routines whose awaited operation is done now, also those that
  // began the wait in the last frame; every other wait is left for the next frame's step.
  // Returns how many were resumed.
  std::size_t StepCompleted();
  // Frees the routines that ended or whose host is gone; never while a routine runs.
  void Sweep();
  // Stops a routine: it is never resumed again.
  void Stop(RoutineHandle handle);
  // Stops every routine of the host.
  void StopAll(const void* hostId);
  // Routines started and not yet ended (including those whose host is gone but not swept).
  std::size_t Count() const;

  const FrameTime& Time() const { return _time; }

 private:
  struct Entry {
    Routine routine;
    RoutineContext context;
    core::LivenessToken host;
    const void* hostId = nullptr;
    std::uint64_t id = 0;
    bool ended = false;
  };
  bool IsDue(const Entry& entry) const;
  // Resumes the entries that `due` picks, logging (and ending) those whose check throws; returns
  // how many were resumed.
  template <class Due>
  std::size_t ResumeWhere(Due due);
  void Resume(Entry& entry);
  void Finish(Entry& entry);

  const FrameTime& _time;
  std::vector<std::unique_ptr<Entry>> _entries;
  std::uint64_t _nextId = 1;
  int _running = 0;  // nesting depth of resumptions; Sweep() waits for 0
};

template <class Promise>
void WaitAwaiter::await_suspend(std::coroutine_handle<Promise> h) noexcept {
  RoutineContext* context = h.promise().context;
  context->leaf = h;
  context->wait = std::move(wait);
  context->suspendFrame = context->runner->Time().frameCount;
}

inline WaitAwaiter Routine::promise_type::await_transform(WaitSeconds wait) {
  return {RoutineWait{RoutineWait::Kind::ScaledTime, context->runner->Time().time + wait.seconds, {}}};
}

inline WaitAwaiter Routine::promise_type::await_transform(WaitRealSeconds wait) {
  return {RoutineWait{RoutineWait::Kind::RealTime,
                      context->runner->Time().realtimeSinceStartup + wait.seconds, {}}};
}

}  // namespace engine
