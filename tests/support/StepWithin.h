// A bounded wait for work that runs in real time (I/O and worker threads) while frames are
// stepped by hand: step, pause briefly, look again, give up after a bound of real time.
//
// Main thread only. Free of gtest so that benchmarks can use it; the test fixtures turn a
// timeout into a test failure (testing_support::StepUntil in EngineFixture.h).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Calls `step()` until `done()` holds, pausing `pause` of real time before each call; false when
// `bound` of real time passes first.
inline bool StepWithin(const std::function<bool()>& done, const std::function<void()>& step,
                       std::chrono::milliseconds bound, std::chrono::microseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
    step();
  }
  return true;
}

}  // namespace testing_support
