/*
 * Checks that log lines reach captures and added sinks, that a removed sink gets nothing more, and
 * that a formatted line starts with a UTC time stamp.
 */
#include "platform/engine/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

TEST(Log, capture_sees_lines_in_order_with_levels) {
  engine::ScopedLogCapture capture;
  engine::Log::Info("one");
  engine::Log::Warning("two");
  engine::Log::Error("three two");
  ASSERT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(capture.Lines()[0].text, "one");
  // The text filter matches part of a line: "three two" counts, and the level keeps the warning
  // "two" out.
  EXPECT_EQ(capture.Count(engine::LogLevel::Error, "two"), 1u);
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning), 1u);
}

TEST(Log, removed_sink_gets_nothing_more) {
  int calls = 0;
  const auto id = engine::Log::AddSink([&](engine::LogLevel, std::string_view) { ++calls; });
  // The added sink still gets "a" while this capture is active, so a capture does not take lines
  // away from other sinks.
  engine::ScopedLogCapture quiet;
  engine::Log::Info("a");
  engine::Log::RemoveSink(id);
  engine::Log::Info("b");
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// The time stamp of a formatted line, in seconds since 1970 (UTC), or -1 when it is not one.
long long StampSeconds(const std::string& line) {
  std::tm utc{};
  int millis = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &millis) != 7)
    return -1;
  // A tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return static_cast<long long>(timegm(&utc));
}

TEST(Log, a_formatted_line_carries_the_utc_time_and_the_level) {
  const long long before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string line = engine::FormatLogLine(engine::LogLevel::Warning, "disk almost full");
  const long long after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const long long stamp = StampSeconds(line);
  // Both bounds are whole seconds, as is the stamp without its milliseconds, so a line made within
  // the same second still passes.
  EXPECT_GE(stamp, before) << line;
  EXPECT_LE(stamp, after) << line;
  EXPECT_EQ(line.substr(25), "[warning] disk almost full");  // "YYYY-MM-DDTHH:MM:SS.mmmZ " is 25 characters
}

}  // namespace
