/*
 * Covers the log from three sides: sinks that receive each line, the text form of a line, and the
 * rotating file. Sinks are added and removed by id, and the tests log through the static
 * functions, then look at what a capture, a counter or the files on disk received. The sink list
 * is shared by the whole process, so each test that adds a sink also removes it.
 */
#include "platform/engine/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempFolder.h"

namespace {

TEST(Log, capture_sees_lines_in_order_with_levels) {
  engine::ScopedLogCapture capture;
  engine::Log::Info("one");
  engine::Log::Warning("two");
  engine::Log::Error("three two");
  ASSERT_EQ(capture.Lines().size(), 3u);
  EXPECT_EQ(capture.Lines()[0].text, "one");
  // "two" also occurs in the warning, so a result of 1 shows that level and text must both match.
  EXPECT_EQ(capture.Count(engine::LogLevel::Error, "two"), 1u);
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning), 1u);
}

TEST(Log, removed_sink_gets_nothing_more) {
  int calls = 0;
  const auto id = engine::Log::AddSink([&](engine::LogLevel, std::string_view) { ++calls; });
  // The counting sink still gets "a" while this capture is active, so capturing does not cut off
  // sinks added earlier.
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
  // All seven numbers must be read; the milliseconds only help to prove the form and are then
  // dropped.
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &millis) != 7)
    return -1;
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would shift them by the machine's time zone.
  return static_cast<long long>(timegm(&utc));
}

TEST(Log, a_formatted_line_carries_the_utc_time_and_the_level) {
  // Cut to whole seconds like the stamp, so a line made within the same second still compares as
  // equal.
  const long long before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string line = engine::FormatLogLine(engine::LogLevel::Warning, "disk almost full");
  const long long after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const long long stamp = StampSeconds(line);
  EXPECT_GE(stamp, before) << line;
  EXPECT_LE(stamp, after) << line;
  EXPECT_EQ(line.substr(25), "[warning] disk almost full");  // "YYYY-MM-DDTHH:MM:SS.mmmZ " is 25 characters
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Log, the_rotating_file_keeps_the_newest_lines_within_its_bound_and_its_older_files) {
  const enginetest::TempFolder folder;
  const fs::path file = folder.Path() / "app.log";
  engine::ScopedLogCapture quiet;
  // The live file and two older ones hold at most 3 x 1000 bytes, less than the loop writes, so
  // the first lines have to be dropped.
  const auto id = engine::Log::AddRotatingFile(file, 1000, 2);
  for (int i = 0; i < 100; ++i) engine::Log::Info("line " + std::to_string(i));  // about 4 KB in all
  engine::Log::RemoveSink(id);
  engine::Log::Info("after the sink went");

  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 1000u) << entry.path();
  }
  // Also guards the last check below, which a missing app.2.log would pass with its empty text.
  EXPECT_EQ(files, 3u);  // app.log, app.1.log, app.2.log
  const std::string newest = FileText(file);
  EXPECT_NE(newest.find("[info] line 99\n"), std::string::npos) << newest;
  EXPECT_EQ(newest.find("after the sink went"), std::string::npos);
  EXPECT_NE(FileText(folder.Path() / "app.1.log").find("[info] line "), std::string::npos);
  EXPECT_EQ(FileText(folder.Path() / "app.2.log").find("[info] line 0\n"), std::string::npos);  // the oldest are gone
}

TEST(Log, a_log_file_that_cannot_be_opened_is_an_error_naming_it) {
  const enginetest::TempFolder folder;
  const fs::path blocked = folder.Write("plain-file", "x") / "app.log";  // below a file, not a folder
  try {
    engine::Log::AddRotatingFile(blocked, 1000, 2);
    FAIL() << "opened " << blocked;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(blocked.string()), std::string::npos) << error.what();
  }
}

}  // namespace
