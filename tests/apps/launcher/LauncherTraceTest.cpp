/*
 * Checks the text LauncherTrace writes to a stream, with a fixed clock so that the time is known.
 * The tests call its methods, split the output into lines and parse each as JSON; the second makes
 * sure that secrets in server answers never reach the output.
 */
#include "apps/launcher/LauncherTrace.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/common/LoadTipState.h"

namespace {

std::vector<nlohmann::json> Lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(LauncherTrace, writes_one_json_object_per_line_with_time_and_frame) {
  std::ostringstream out;
  launcher::LauncherTrace trace(out, [] { return 1.25; });
  trace.SetFrame(7);
  trace.Event("OnOpenGameDualTipUI", core::Value::ListOf("Tips", "Connection timeout", LoadTipState::ConnectionTimeout));
  trace.Tip("Tips", "Connection timeout", "ConnectionTimeout", {"ok"});
  trace.Scene("Scenes/Main", "single");
  trace.Http("GET", "http://127.0.0.1:1/x", 404, "ProtocolError");
  trace.Log("error", "bad\xff bytes");
  trace.Quit();
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 6u);
  // Compared as raw text because the order of the keys is lost once a line is parsed; rfind from
  // position 0 tests for a prefix.
  EXPECT_EQ(out.str().rfind("{\"t\":1.25,\"frame\":7,\"kind\":\"event\"", 0), 0u);
  EXPECT_EQ(lines[0]["payload"], nlohmann::json({"Tips", "Connection timeout", "ConnectionTimeout"}));
  EXPECT_EQ(lines[1]["buttons"], nlohmann::json({"ok"}));
  EXPECT_EQ(lines[2]["mode"], "single");
  EXPECT_EQ(lines[3]["status"], 404);
  // The byte ff is not valid UTF-8, so it comes out as the replacement character U+FFFD, the bytes
  // ef bf bd.
  EXPECT_EQ(lines[4]["text"], "bad\xef\xbf\xbd bytes");
  EXPECT_EQ(lines[5]["kind"], "quit");
}

TEST(LauncherTrace, server_answers_that_may_hold_secrets_are_written_as_their_length) {
  std::ostringstream out;
  launcher::LauncherTrace trace(out, [] { return 0.0; });
  trace.Event("CallBackHttpLogin", core::Value(R"({"state":0,"token":"SECRET"})"));
  trace.Event("CallBackConfiguration", core::Value(R"({"clientKey":"SECRET"})"));
  trace.Event("OnLoadStateChange", core::Value(3));
  EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
  const auto lines = Lines(out.str());
  // The answer {"state":0,"token":"SECRET"} is 28 characters long.
  EXPECT_EQ(lines[0]["payload"]["redacted"], 28);
  EXPECT_EQ(lines[2]["payload"], 3);
}

}  // namespace
