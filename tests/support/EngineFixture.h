// A test engine on a manual clock: frames are stepped explicitly, so waits cost no wall time.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/Engine.h"

namespace testing_support {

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

  std::shared_ptr<engine::ManualClock> clock;
  engine::Engine engine;
};

}  // namespace testing_support
