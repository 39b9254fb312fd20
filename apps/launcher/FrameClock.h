// FrameClock: the paced launcher's frame boundaries, and the engine's clock that dates each frame
// at its boundary.
//
// Frames start an interval apart on the real clock. A frame that wakes on time takes the time of
// its boundary as its own, not the moment the thread happened to wake: waking is late by a varying
// few microseconds, and a wait of exactly n frames (0.5 s at 60 frames a second) would otherwise
// end one frame late whenever the frame that ends it woke a little earlier than the frame that
// began it. The interval is rounded up to whole nanoseconds, so n intervals are never shorter
// than n times the frame time. A frame that starts late (the one before it ran past its
// boundary) takes the real time, and the boundaries go on from there: a long frame is not caught
// up. Before the first boundary the clock is the real clock. Work may run while the clock waits
// for a boundary (AwaitNextFrame's `between`): it does not move the boundary, unless it runs past
// it, which makes the next frame late like a long frame.
//
// Main thread only (the engine reads its clock at the start of each frame).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/engine/Clock.h"

namespace launcher {

// Where a FrameClock's real time comes from: the steady clock and sleeping on it, unless a test
// steps time itself.
struct RealTime {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(TimePoint)> sleepUntil = [](TimePoint at) { std::this_thread::sleep_until(at); };
};

class FrameClock final : public engine::Clock {
 public:
  using TimePoint = RealTime::TimePoint;

  // Frames `frameSeconds` apart (more than 0).
  explicit FrameClock(double frameSeconds, RealTime realTime = RealTime());

  // The time of the running frame's boundary, or the real time (before the first boundary, and
  // in a frame that started late).
  double Now() const override;
  std::chrono::nanoseconds UtcNow() const override;

  // Starts counting boundaries from now (the first frame begins at once).
  void Start();
  // What may run while the clock waits for a boundary: `wait` sleeps until work arrives (true) or
  // the boundary comes (false); `run` runs what arrived and tells whether to wait for more before
  // the boundary (false: the rest of the interval is slept).
  struct Between {
    std::function<bool(TimePoint boundary)> wait;
    std::function<bool()> run;
  };

  // Sleeps until the next boundary; returns at once when it has passed already. With `between`,
  // work that arrives before the boundary runs in that time.
  void AwaitNextFrame(const Between& between = {});

 private:
  RealTime _realTime;
  std::chrono::steady_clock::duration _interval;
  TimePoint _next;
  std::optional<TimePoint> _frameTime;  // empty: the real time
};

}  // namespace launcher
