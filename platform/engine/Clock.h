// engine::Clock: where the engine's time comes from.
//
// Programs use SteadyClock (the real monotonic clock and the system's UTC clock); tests use
// ManualClock, which moves only when told, so a 5-second wait costs no wall time and every run is
// the same. The engine reads its clock once per frame, on the main thread.
#pragma once

#include <chrono>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds since an arbitrary origin.
  virtual double Now() const = 0;
  // The current UTC time (for time stamps), in nanoseconds since 1970-01-01 00:00:00 UTC.
  virtual std::chrono::nanoseconds UtcNow() const = 0;
};

// The real clocks: std::chrono::steady_clock and std::chrono::system_clock.
class SteadyClock final : public Clock {
 public:
  double Now() const override;
  std::chrono::nanoseconds UtcNow() const override;
};

// A clock for tests: starts at 0 seconds (and at the given UTC time) and moves by Advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::nanoseconds utcStart = std::chrono::hours(24 * 365 * 50))
      : _utc(utcStart) {}
  double Now() const override { return _now; }
  std::chrono::nanoseconds UtcNow() const override { return _utc; }

  // Moves both clocks forward by `seconds`.
  void Advance(double seconds) {
    _now += seconds;
    _utc += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  }
  // Sets the UTC time without moving the monotonic clock.
  void SetUtc(std::chrono::nanoseconds utc) { _utc = utc; }

 private:
  double _now = 0;
  std::chrono::nanoseconds _utc;
};

// Frame timing, updated once at the start of every frame.
struct FrameTime {
  double deltaTime = 0;             // scaled seconds of the last frame (unscaled × timeScale)
  double unscaledDeltaTime = 0;     // real seconds of the last frame
  double time = 0;                  // scaled seconds since the engine started
  double realtimeSinceStartup = 0;  // real seconds since the engine started
  double timeScale = 1;             // factor of scaled time; 0 pauses scaled waits
  long long frameCount = 0;         // frames begun so far (the first frame is 1)
};

}  // namespace engine
