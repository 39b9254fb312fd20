/*
 * Checks what a LauncherHooks object connects while it lives: log lines and bus events flow to the
 * trace, and log lines also to the run's log file. Each test builds the hooks in an inner scope,
 * so that leaving it ends them, and then logs again to see what still gets through. The second
 * test follows the log's standard error switch through that lifetime, with and without the
 * terminal.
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

class LauncherHooksTest : public testing_support::EngineFixture {
 protected:
  // What the run's log file holds.
  std::string LogFile() const {
    // A missing file reads as an empty string, so a check that text is absent means something only
    // beside one that finds text.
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
    // Reading the capture also ends it; GoogleTest allows one capture of standard error at a time,
    // and another starts below.
    const std::string seen = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.find("under the terminal"), npos) << seen;
    EXPECT_NE(seen.find("back on standard error"), npos) << seen;
  }
  // A headless run does not switch standard error back on under a caller who silenced it.
  engine::ScopedLogCapture quiet;
  testing::internal::CaptureStderr();
  { const launcher::LauncherHooks hooks(engine, web, nullptr, loop, /*terminal=*/false); }
  // This line would land in the capture if the end of the hooks switched standard error on
  // regardless of its earlier state.
  engine::Log::Info("still quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
