#include "apps/launcher/FrameClock.h"

#include <stdexcept>
#include <utility>

namespace launcher {

using SteadyClock = std::chrono::steady_clock;

FrameClock::FrameClock(double frameSeconds, RealTime realTime)
    : _realTime(std::move(realTime)),
      _interval(std::chrono::ceil<SteadyClock::duration>(std::chrono::duration<double>(frameSeconds))),
      _next(_realTime.now()) {
  if (!(frameSeconds > 0)) throw std::invalid_argument("FrameClock needs a frame time above 0 seconds");
}

double FrameClock::Now() const {
  const TimePoint at = _frameTime ? *_frameTime : _realTime.now();
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

std::chrono::nanoseconds FrameClock::UtcNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

void FrameClock::Start() {
  _next = _realTime.now();
  _frameTime.reset();
}

void FrameClock::AwaitNextFrame(const Between& between) {
  _next += _interval;
  TimePoint now = _realTime.now();
  // Waiting idle up to the boundary wakes a little after it, as a sleep does: the frame is on
  // time. Work that ends past the boundary makes it late.
  bool idleAtBoundary = false;
  while (between.wait && now < _next) {
    if (!between.wait(_next)) {
      idleAtBoundary = true;
      break;
    }
    const bool more = between.run();
    now = _realTime.now();
    if (!more) break;
  }
  if (idleAtBoundary || _next > now) {
    _realTime.sleepUntil(_next);
    _frameTime = _next;
  } else {
    _next = now;  // a long frame: the boundaries go on from here
    _frameTime.reset();
  }
}

}  // namespace launcher
