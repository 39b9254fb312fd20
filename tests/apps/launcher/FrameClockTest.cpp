// The paced launcher's frame clock: waits of whole frames end on the frame they should, however
// late each frame's thread wakes, and a long frame is not caught up. Real time is stepped by the
// test (a frame's work and each wake-up's lateness are set per case), so no test waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "apps/launcher/FrameClock.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"

namespace {

using namespace std::chrono_literals;
using launcher::FrameClock;
using launcher::RealTime;

class Host : public engine::Component {};

struct Wait {
  long long begin = 0;  // the frame in which the wait began
  long long end = 0;    // the frame in which it ended
};

struct Case {
  const char* what;
  // How late the thread wakes after the boundary of frame `frame`.
  std::function<std::chrono::microseconds(long long frame)> lateness;
  long long longFrame;   // the frame whose work lasts 40 ms (0: none)
  bool exactFrameCounts; // every frame wakes on time, so each wait lasts exactly its frames
};

TEST(FrameClock, waits_of_whole_frames_end_on_the_first_frame_dated_at_or_after_their_length) {
  const Case cases[] = {
      {"every thread wakes at its boundary", [](long long) { return 0us; }, 0, true},
      {"waking earlier at the end of each wait than at its start", [](long long f) { return 300us - f * 1us; }, 0, true},
      {"waking late by varying amounts",
       [](long long f) { return std::chrono::microseconds((f * 7919) % 350); }, 0, true},
      {"a frame that runs past its boundary", [](long long f) { return std::chrono::microseconds(f % 90); }, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealTime::TimePoint now{std::chrono::seconds(5000)};
    long long frame = 0;
    launcher::RealTime stepped;
    stepped.now = [&now] { return now; };
    stepped.sleepUntil = [&](RealTime::TimePoint at) { now = at + c.lateness(frame); };
    auto clock = std::make_shared<FrameClock>(1.0 / 60, stepped);
    engine::EngineOptions options;
    options.clock = clock;
    engine::Engine engine(std::move(options));
    Host& host = engine.CreateEntity("Host").AddComponent<Host>();

    Wait real, scaled, single;
    bool finished = false;
    auto waits = [](engine::Engine& e, Wait& real, Wait& scaled, Wait& single, bool& finished) -> engine::Routine {
      co_await engine::NextFrame{};
      real.begin = e.Time().frameCount;
      co_await engine::WaitRealSeconds{0.5};
      real.end = e.Time().frameCount;
      scaled.begin = e.Time().frameCount;
      co_await engine::WaitSeconds{0.15};
      scaled.end = e.Time().frameCount;
      single.begin = e.Time().frameCount;
      co_await engine::WaitRealSeconds{1.0 / 60};
      single.end = e.Time().frameCount;
      finished = true;
    };
    host.StartRoutine(waits(engine, real, scaled, single, finished));

    std::vector<double> realDates{0}, scaledDates{0};  // by frame number (the first frame is 1)
    clock->Start();
    while (!finished && frame < 200) {
      engine.Frame();
      frame = engine.Time().frameCount;
      realDates.push_back(engine.Time().realtimeSinceStartup);
      scaledDates.push_back(engine.Time().time);
      now += frame == c.longFrame ? 40ms : 2ms;  // the frame's work
      clock->AwaitNextFrame();
    }
    ASSERT_TRUE(finished);

    struct Check {
      const char* name;
      const Wait& wait;
      const std::vector<double>& dates;
      double seconds;
      long long frames;
    };
    for (const Check& check : {Check{"0.5 s real", real, realDates, 0.5, 30},
                               Check{"0.15 s scaled", scaled, scaledDates, 0.15, 9},
                               Check{"one frame real", single, realDates, 1.0 / 60, 1}}) {
      SCOPED_TRACE(check.name);
      const double due = check.dates[check.wait.begin] + check.seconds;
      EXPECT_GE(check.dates[check.wait.end], due);
      EXPECT_LT(check.dates[check.wait.end - 1], due);
      if (c.exactFrameCounts) {
        EXPECT_EQ(check.wait.end - check.wait.begin, check.frames);
      }
    }
    for (std::size_t i = 1; i < realDates.size(); ++i) EXPECT_LE(realDates[i - 1], realDates[i]);
  }
}

TEST(FrameClock, work_between_frames_keeps_the_boundaries_unless_it_runs_past_one) {
  struct Case {
    const char* what;
    std::vector<std::chrono::microseconds> work;  // what each piece of work between two frames lasts
    bool moreAfterLast;                            // the last piece asks to wait for more
    bool onTime;                                   // the next frame is dated at its boundary
    int idleWaits;                                 // waits that end at the boundary with nothing
  };
  const Case cases[] = {
      {"nothing arrives", {}, true, true, 1},
      {"two answers arrive and run", {1500us, 300us}, true, true, 1},
      {"work that unblocks nothing: the rest of the interval is slept", {400us}, false, true, 0},
      {"the work ends past the boundary", {10ms, 9ms}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealTime::TimePoint now{std::chrono::seconds(5000)};
    launcher::RealTime stepped;
    stepped.now = [&now] { return now; };
    stepped.sleepUntil = [&now](RealTime::TimePoint at) { now = std::max(now, at) + 80us; };
    FrameClock clock(1.0 / 60, stepped);
    clock.Start();
    const double start = clock.Now();
    now += 2ms;  // the first frame's work
    std::size_t ran = 0;
    int idle = 0;
    const FrameClock::Between between{[&](RealTime::TimePoint boundary) {
                                        if (ran < c.work.size()) return true;
                                        ++idle;
                                        now = std::max(now, boundary) + 80us;  // waking after the boundary
                                        return false;
                                      },
                                      [&] {
                                        now += c.work[ran++];
                                        return ran < c.work.size() || c.moreAfterLast;
                                      }};
    clock.AwaitNextFrame(between);
    EXPECT_EQ(ran, c.work.size());
    EXPECT_EQ(idle, c.idleWaits);
    const double frameTime = clock.Now() - start;
    if (c.onTime) {
      EXPECT_NEAR(frameTime, 1.0 / 60, 1e-9);
    } else {
      EXPECT_NEAR(frameTime, std::chrono::duration<double>(2ms + 19ms).count(), 1e-9);
    }
  }
}

}  // namespace
