#include "platform/engine/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(Log, capture_sees_lines_in_order_with_levels) {
  engine::ScopedLogCapture capture;
  engine::Log::Info("one");
  engine::Log::Warning("two");
  engine::Log::Error("three two");
  ASSERT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(capture.Lines()[0].text, "one");
  EXPECT_EQ(capture.Count(engine::LogLevel::Error, "two"), 1u);
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning), 1u);
}

TEST(Log, removed_sink_gets_nothing_more) {
  int calls = 0;
  const auto id = engine::Log::AddSink([&](engine::LogLevel, std::string_view) { ++calls; });
  engine::ScopedLogCapture quiet;
  engine::Log::Info("a");
  engine::Log::RemoveSink(id);
  engine::Log::Info("b");
  EXPECT_EQ(calls, 1);
}

}  // namespace
