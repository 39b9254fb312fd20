/*
 * Checks how long a LauncherHooks object keeps an engine's output connected to the run's trace,
 * log file and standard error. Constructing it makes the connections and leaving its block ends
 * them, so the tests log inside the block, after it, or both, and then look at where the text
 * went. The last test writes enough through one object to force the log file to rotate.
 */
#include "apps/launcher/LauncherHooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/common/EventMgr.h"
#include "support/EngineFixture.h"

namespace {

constexpr auto npos = std::string::npos;

// The member order matters: the trace is built from the text stream and the loop from the options,
// so each source has to be declared before its user.
class LauncherHooksTest : public testing_support::EngineFixture {
 protected:
  // What the run's log file holds.
  std::string LogFile() const {
    // A missing file reads as an empty string, so a check that a line is absent means something
    // only beside one that finds a line.
    std::ifstream in(engine.DataDirectory() / "logs" / "launcher.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::ostringstream traceText;
  launcher::LauncherTrace trace{traceText, [] { return 0.0; }};
  launcher::LauncherOptions options;
  launcher::LauncherLoop loop{options, [] { return 0.0; }, nullptr};
  web::Client web{engine.MainQueue()};
};

TEST_F(LauncherHooksTest, log_lines_and_bus_events_reach_the_trace_and_the_log_file_only_while_hooked) {
  engine::ScopedLogCapture quiet;
  {
    const launcher::LauncherHooks hooks(engine, web, &trace, loop, /*terminal=*/false);
    engine::Log::Info("while hooked");
    EventMgr::Event().dispatchEvent("HookedEvent");
  }
  engine::Log::Info("after the run");
  EventMgr::Event().dispatchEvent("LaterEvent");

  const std::string traced = traceText.str();
  EXPECT_NE(traced.find("while hooked"), npos) << traced;
  EXPECT_NE(traced.find("HookedEvent"), npos) << traced;
  EXPECT_EQ(traced.find("after the run"), npos) << traced;
  EXPECT_EQ(traced.find("LaterEvent"), npos) << traced;
  const std::string logged = LogFile();
  EXPECT_NE(logged.find("[info] while hooked"), npos) << logged;
  EXPECT_EQ(logged.find("after the run"), npos) << logged;
}

TEST_F(LauncherHooksTest, the_standard_error_switch_comes_back_as_the_caller_had_it) {
  {
    // On the terminal the run takes the log off standard error, and puts it back at its end.
    testing::internal::CaptureStderr();
    {
      const launcher::LauncherHooks hooks(engine, web, nullptr, loop, /*terminal=*/true);
      engine::Log::Info("under the terminal");
    }
    engine::Log::Info("back on standard error");
    const std::string seen = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.find("under the terminal"), npos) << seen;
    EXPECT_NE(seen.find("back on standard error"), npos) << seen;
  }
  // A headless run does not switch standard error back on under a caller who silenced it.
  engine::ScopedLogCapture quiet;
  // The capture starts with the log already silenced, so one stray line from the hooks'
  // construction, their end or the later call makes the result non-empty.
  testing::internal::CaptureStderr();
  { const launcher::LauncherHooks hooks(engine, web, nullptr, loop, /*terminal=*/false); }
  engine::Log::Info("still quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LauncherHooksTest, the_log_file_rotates_so_the_log_folder_stays_within_three_files_of_one_mebibyte) {
  engine::ScopedLogCapture quiet;
  // 20000 lines of over 200 bytes come to more than 4,000,000 bytes, while three files of one
  // mebibyte hold 3,145,728, so the oldest lines have to be dropped.
  const std::string filler(200, 'x');
  {
    const launcher::LauncherHooks hooks(engine, web, nullptr, loop, /*terminal=*/false);
    // About 4 MiB of lines, more than the folder keeps.
    for (int i = 0; i < 20000; ++i) engine::Log::Info("line " + std::to_string(i) + " " + filler);
  }
  std::uintmax_t total = 0;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(engine.DataDirectory() / "logs")) {
    ++files;
    EXPECT_LE(entry.file_size(), launcher::kLogFileBytes) << entry.path();
    total += entry.file_size();
  }
  // The exact count also fails a run that never filled every old file.
  EXPECT_EQ(files, 1 + launcher::kOldLogFiles);
  EXPECT_LE(total, 3u * 1024 * 1024);
  EXPECT_NE(LogFile().find("line 19999 "), npos);  // the newest line is in launcher.log
}

}  // namespace
