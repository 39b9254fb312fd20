/*
 * Pins down when suspended coroutines go on, by running the engine one frame at a time under the
 * test's control. A Routine is started on a host component, runs at once to its first wait and is
 * then continued by frames. A Task runs as soon as it is called and goes on when the AsyncResult
 * it awaits is set or failed, without needing a frame. Work from other threads enters through the
 * main queue, which a frame drains and which RunArrived can serve between frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/AsyncResult.h"
#include "platform/engine/Log.h"
#include "platform/engine/Task.h"
#include "support/EngineFixture.h"

namespace {

using engine::Routine;

class Host : public engine::Component {};

// An operation of the kind the asset system and the web layer hand out.
struct FakeOperation {
  bool done = false;
  int value = 0;
  bool IsDone() const { return done; }
  int Result() const { return value; }
};

class Routines : public testing_support::EngineFixture {
 protected:
  // Can use the fixture's engine here because the base class is constructed before this member.
  // The reference dangles once a test destroys the host's entity.
  Host& host = engine.CreateEntity("Host").AddComponent<Host>();
  std::vector<std::string> trace;
};

TEST_F(Routines, runs_at_once_to_its_first_wait_then_once_per_frame) {
  // State comes in as parameters, not captures. The lambda object dies at the end of this
  // statement while the coroutine lives on, so a capture would dangle at the first resume;
  // parameters are kept in the coroutine's own frame.
  host.StartRoutine([](std::vector<std::string>& t) -> Routine {
    t.push_back("a");
    co_await engine::NextFrame{};
    t.push_back("b");
    co_await engine::NextFrame{};
    t.push_back("c");
  }(trace));
  EXPECT_EQ(trace, std::vector<std::string>{"a"});
  Step();
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
  Step();
  // One step more than the routine has waits, to show that a finished routine is not run again.
  Step();
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(Routines, scaled_wait_follows_time_scale_and_real_wait_does_not) {
  bool scaledDone = false, realDone = false;
  host.StartRoutine([](bool& done) -> Routine {
    co_await engine::WaitSeconds{1.0};
    done = true;
  }(scaledDone));
  host.StartRoutine([](bool& done) -> Routine {
    co_await engine::WaitRealSeconds{1.0};
    done = true;
  }(realDone));
  // Set after both waits have begun, so a running scaled wait must follow the change.
  engine.SetTimeScale(0.5);
  Step(7, 0.125);  // 0.875 real seconds
  EXPECT_FALSE(realDone);
  Step(1, 0.125);  // 1.0 real seconds, 0.5 scaled
  EXPECT_TRUE(realDone);
  EXPECT_FALSE(scaledDone);
  // 8 x 0.125 x 0.5 adds 0.5 to the 0.5 scaled seconds already passed. These steps are exact in
  // binary, so the sum meets 1.0 without rounding.
  Step(8, 0.125);  // 1.0 scaled seconds
  EXPECT_TRUE(scaledDone);
}

TEST_F(Routines, five_second_pause_costs_no_wall_time_and_ends_on_the_first_frame_past_it) {
  int frames = 0;
  bool done = false;
  host.StartRoutine([](bool& d) -> Routine {
    co_await engine::WaitSeconds{5.0};
    d = true;
  }(done));
  // The limit of 1000 keeps a wait that never ends from hanging the test.
  while (!done && frames < 1000) {
    Step(1, 0.25);
    ++frames;
  }
  // 20 x 0.25 is exactly 5.0, so reaching the time is enough and no 21st frame is needed.
  EXPECT_EQ(frames, 20);
}

TEST_F(Routines, condition_is_checked_once_per_frame) {
  int checks = 0;
  bool flag = false, done = false;
  host.StartRoutine([](int& c, bool& f, bool& d) -> Routine {
    // Capturing by reference is fine here: c and f are parameters in the coroutine's frame, which
    // outlives the wait.
    co_await engine::WaitUntil{[&] {
      ++c;
      return f;
    }};
    d = true;
  }(checks, flag, done));
  Step(3);
  // Three frames give three checks, so beginning the wait does not itself check the condition.
  EXPECT_EQ(checks, 3);
  flag = true;
  Step();
  EXPECT_TRUE(done);
}

Routine Inner(std::vector<std::string>& t) {
  t.push_back("inner start");
  co_await engine::NextFrame{};
  t.push_back("inner end");
}

Routine Outer(std::vector<std::string>& t) {
  t.push_back("outer start");
  co_await Inner(t);
  t.push_back("outer end");
}

TEST_F(Routines, awaiting_another_routine_runs_it_to_its_end_first) {
  host.StartRoutine(Outer(trace));
  EXPECT_EQ(trace, (std::vector<std::string>{"outer start", "inner start"}));
  Step();
  // The outer routine goes on in the same frame in which the inner one ends; nesting costs no
  // extra frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST_F(Routines, operation_is_polled_and_gives_its_result) {
  FakeOperation op;
  // Starts at -1 because the operation's value is 0 until set, so a routine resumed too early
  // would show.
  int got = -1;
  host.StartRoutine([](FakeOperation& o, int& g) -> Routine { g = co_await o; }(op, got));
  Step(2);
  EXPECT_EQ(got, -1);
  op.value = 42;
  op.done = true;
  Step();
  EXPECT_EQ(got, 42);
}

TEST_F(Routines, exception_ends_the_routine_and_its_awaiters_and_is_logged) {
  engine::ScopedLogCapture log;
  bool after = false;
  host.StartRoutine([](bool& a) -> Routine {
    co_await []() -> Routine {
      co_await engine::NextFrame{};
      throw std::runtime_error("broken");
    }();
    a = true;
  }(after));
  Step(3);
  EXPECT_FALSE(after);
  // Two coroutines end by this exception, yet it is logged once.
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "broken"), 1u);
  EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(Routines, routine_ends_when_its_host_is_destroyed) {
  int ticks = 0;
  host.StartRoutine([](int& t) -> Routine {
    for (;;) {
      ++t;
      co_await engine::NextFrame{};
    }
  }(ticks));
  Step(2);
  // Takes effect at the end of the next frame, so the routine still gets that frame's tick. host
  // must not be used after the steps below.
  engine::Destroy(host.entity());
  Step(3);
  // The start, two frames, and the frame at whose end the host goes; none after.
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(Routines, stopped_routine_is_never_resumed) {
  int ticks = 0;
  auto handle = host.StartRoutine([](int& t) -> Routine {
    for (;;) {
      ++t;
      co_await engine::NextFrame{};
    }
  }(ticks));
  host.StopRoutine(handle);
  Step(3);
  // The single tick is the one run inside StartRoutine, before the stop.
  EXPECT_EQ(ticks, 1);
}

// Takes the result by value: copies share one state, so setting the caller's object resumes this
// task.
engine::Task<int> Doubled(engine::AsyncResult<int> source) {
  const int value = co_await source;
  co_return value * 2;
}

TEST_F(Routines, task_resumes_when_its_result_arrives_through_the_main_thread_queue) {
  engine::AsyncResult<int> source;
  auto task = Doubled(source);
  EXPECT_FALSE(task.IsDone());
  // mutable, because Set changes the captured copy, which would otherwise be const.
  std::thread worker([&] { engine.MainQueue().Post([source]() mutable { source.Set(21); }); });
  worker.join();
  EXPECT_FALSE(task.IsDone());  // nothing crosses threads before the frame drains the queue
  Step();
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result(), 42);
}

TEST_F(Routines, routine_awaits_a_task) {
  engine::AsyncResult<int> source;
  int got = 0;
  host.StartRoutine([](engine::AsyncResult<int> s, int& g) -> Routine { g = co_await Doubled(s); }(source, got));
  Step();
  source.Set(5);
  Step();
  EXPECT_EQ(got, 10);
}

TEST_F(Routines, task_nobody_awaits_runs_to_its_end_and_frees_itself) {
  engine::AsyncResult<int> source;
  bool finished = false;
  [](engine::AsyncResult<int> s, bool& f) -> engine::Task<> {
    co_await s;
    f = true;
  }(source, finished);  // the Task object is dropped at once
  // Resumes the task inside this call, so the flag is set with no frame stepped.
  source.Set(1);
  EXPECT_TRUE(finished);  // LeakSanitizer reports the frame if it was not freed
}

TEST_F(Routines, task_error_reaches_its_awaiter) {
  engine::AsyncResult<int> source;
  auto task = Doubled(source);
  // The error is thrown at the co_await inside Doubled, ends that task and is kept until Result
  // rethrows it.
  source.Fail(std::make_exception_ptr(std::runtime_error("refused")));
  ASSERT_TRUE(task.IsDone());
  EXPECT_THROW(task.Result(), std::runtime_error);
}

TEST_F(Routines, main_thread_queue_runs_posts_in_order_and_defers_posts_made_while_draining) {
  std::vector<int> order;
  engine.MainQueue().Post([&] {
    order.push_back(1);
    // Held over to the next frame; if it ran in the same drain, a post that posts itself again
    // would never let the frame end.
    engine.MainQueue().Post([&] { order.push_back(3); });
  });
  engine.MainQueue().Post([&] { order.push_back(2); });
  Step();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  Step();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Routines, between_frames_a_workers_result_resumes_the_routine_awaiting_it_and_nothing_else_runs) {
  Step();
  const long long frame = engine.Time().frameCount;
  FakeOperation op;
  bool flag = false;
  // One kind of wait, with whether it should go on between frames and whether it did.
  struct Waiter {
    const char* what;
    // Keeps the lambda alive for the whole test, which is why the routines below may use captures.
    std::function<Routine(bool&)> start;
    bool resumedBetweenFrames;
    bool resumed = false;
  };
  std::vector<Waiter> waiters;
  waiters.push_back({"an operation the worker completes, awaited since this frame",
                     [&op](bool& r) -> Routine {
                       co_await op;
                       r = true;
                     },
                     true});
  waiters.push_back({"the next frame", [](bool& r) -> Routine {
                       co_await engine::NextFrame{};
                       r = true;
                     },
                     false});
  // The condition is already true when the worker's post has run, but only a frame checks it.
  waiters.push_back({"a condition the worker makes true", [&flag](bool& r) -> Routine {
                       co_await engine::WaitUntil{[&flag] { return flag; }};
                       r = true;
                     },
                     false});
  waiters.push_back({"no real time at all", [](bool& r) -> Routine {
                       co_await engine::WaitRealSeconds{0};
                       r = true;
                     },
                     false});
  // Started only after the last push_back: growing the vector moves its elements, and the routines
  // hold references to their resumed flags and captures.
  for (Waiter& waiter : waiters) host.StartRoutine(waiter.start(waiter.resumed));
  bool ownPostRan = false;
  engine.MainQueue().Post([&ownPostRan] { ownPostRan = true; });  // the main thread's own: the next frame's
  std::thread worker([&] {
    engine.MainQueue().Post([&] {
      op.done = true;
      flag = true;
    });
  });
  worker.join();
  // With a deadline of now this does not wait; it only tells whether a worker's post is there,
  // which join has made certain.
  ASSERT_TRUE(engine.MainQueue().WaitForWorkers(std::chrono::steady_clock::now()));

  EXPECT_EQ(engine.RunArrived(), 1u);
  EXPECT_EQ(engine.Time().frameCount, frame);
  EXPECT_FALSE(ownPostRan);
  EXPECT_FALSE(engine.MainQueue().WaitForWorkers(std::chrono::steady_clock::now()));  // only the own post waits
  for (const Waiter& waiter : waiters) EXPECT_EQ(waiter.resumed, waiter.resumedBetweenFrames) << waiter.what;
  Step();
  EXPECT_TRUE(ownPostRan);
  for (const Waiter& waiter : waiters) EXPECT_TRUE(waiter.resumed) << waiter.what;
}

}  // namespace
