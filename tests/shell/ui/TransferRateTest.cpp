/*
 * Feeds timed byte counts to TransferRate and checks the speed and time left that come out, with a
 * new object for each case so that no samples carry over, and then checks how times are written as
 * clock text.
 */
#include "shell/ui/TransferRate.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// The window is three seconds: with samples up to 5 s, the one at 2 s is the oldest that counts,
// so (1600 - 1000) / 3 gives 200 bytes per second and the missing 400 bytes take 2 s.
TEST(TransferRate, the_speed_spans_the_window_and_the_time_left_follows_from_it) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> samples;  // (seconds, bytes done)
    double total;
    std::optional<double> speed;  // bytes per second
    // Empty when there is no speed or it is 0, as the division has no answer then.
    std::optional<double> left;   // seconds
  };
  const Case cases[] = {
      {"one sample: no speed yet", {{0, 0}}, 100, std::nullopt, std::nullopt},
      {"under half a second: no speed yet", {{0, 0}, {0.4, 40}}, 100, std::nullopt, std::nullopt},
      {"steady", {{0, 0}, {0.5, 50}, {1, 100}}, 300, 100, 2},
      {"a burst is smoothed over the window", {{0, 0}, {1, 0}, {2, 0}, {2.1, 300}}, 600, 300 / 2.1, 300 / (300 / 2.1)},
      {"samples older than the window drop out",
       {{0, 0}, {1, 1000}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1600}}, 2000, 600 / 3.0, 400 / 200.0},
      {"a stalled download has a speed of 0 and no time left", {{0, 50}, {1, 50}}, 100, 0, std::nullopt},
      {"a finished download has no time left", {{0, 0}, {1, 100}}, 100, 100, 0},
      {"a smaller count starts afresh", {{0, 0}, {1, 500}, {1.2, 10}}, 100, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferRate rate;
    for (const auto& [seconds, bytes] : c.samples) rate.Add(seconds, bytes);
    // ASSERT ends the test on a mismatch, so the dereference below has a value.
    ASSERT_EQ(rate.BytesPerSecond().has_value(), c.speed.has_value());
    if (c.speed) {
      EXPECT_NEAR(*rate.BytesPerSecond(), *c.speed, 1e-9);
    }
    ASSERT_EQ(rate.SecondsLeft(c.total).has_value(), c.left.has_value());
    if (c.left) {
      EXPECT_NEAR(*rate.SecondsLeft(c.total), *c.left, 1e-9);
    }
  }
}

TEST(TransferRate, clock_texts_round_up_to_whole_seconds) {
  // Hours appear from 3600 s on: 7322 is 2 h, 2 min and 2 s. A started second counts in full, so
  // 59.5 carries into the minute, and a negative time shows as zero.
  const std::pair<double, const char*> cases[] = {{0, "0:00"},      {0.2, "0:01"},     {59.5, "1:00"},
                                                  {61, "1:01"},     {3599, "59:59"},   {3600, "1:00:00"},
                                                  {7322, "2:02:02"}, {-3, "0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TransferRate::Clock(seconds), text) << seconds;
}

}  // namespace
