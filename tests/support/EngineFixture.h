// A test engine on a manual clock: frames are stepped explicitly, so waits cost no wall time.
// Work on other threads runs in real time; StepUntil waits for it with a bound of real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/engine/Engine.h"
#include "support/StepWithin.h"

namespace testing_support {

// StepWithin that fails the running test (and returns false) when `bound` passes.
inline bool StepUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      std::chrono::milliseconds bound, std::chrono::microseconds pause) {
  if (StepWithin(done, step, bound, pause)) return true;
  ADD_FAILURE() << "condition not reached within " << bound.count() << " ms";
  return false;
}

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture()
      : clock(std::make_shared<engine::ManualClock>()), engine([this] {
          engine::EngineOptions options;
          options.clock = clock;
          return options;
        }()) {}

  // Advances the clock by `seconds` and runs one frame, `frames` times.
  void Step(int frames = 1, double seconds = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) {
      clock->Advance(seconds);
      engine.Frame();
    }
  }

  // Steps frames, `pause` of real time apart, until `done()` holds; fails the test after `bound`
  // of real time.
  bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10),
                 std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
    return testing_support::StepUntil(done, [this] { Step(); }, bound, pause);
  }

  std::shared_ptr<engine::ManualClock> clock;
  engine::Engine engine;
};

}  // namespace testing_support
