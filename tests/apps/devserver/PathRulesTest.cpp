// A scenario's rules per URL path: HTTP failures, replaced bodies, delays, connections closed in
// the middle of the body, and rules for the first requests only.
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <string>

#include "RunningServices.h"
#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"
#include "support/TempFolder.h"

namespace {

using devservertest::RunningServices;
namespace Paths = devserver::Paths;

// Splices the JSON object text in as the scenario's "paths". Other options such as contentDir are
// kept, but a scenario already set in them is overwritten.
RunningServices WithRules(const std::string& paths, devserver::Options options = {}) {
  options.scenario = devserver::Scenario::Parse(R"({"paths": )" + paths + "}", "test");
  return RunningServices(std::move(options));
}

TEST(PathRules, failure_status_answers_at_once_and_times_limits_it_to_the_first_requests) {
  auto running = WithRules(R"({"/userServer/getServerData": {"status": 503, "times": 2},
                               "/login/rsaKey": {"status": 500, "body": "down for maintenance"}})");
  for (int i = 0; i < 2; ++i) {
    const auto failed = running.Client().Get(std::string(Paths::Configuration).c_str());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
  }
  const auto mended = running.Client().Get(std::string(Paths::Configuration).c_str());
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->status, 200);
  EXPECT_EQ(ValueOf(json::Read<SververStateData>(mended->body)).state, 0);

  const auto rsa = running.Client().Get(std::string(Paths::RsaKey).c_str());
  ASSERT_TRUE(rsa);
  EXPECT_EQ(rsa->status, 500);
  EXPECT_EQ(rsa->body, "down for maintenance");
}

TEST(PathRules, replaced_body_is_sent_as_it_is) {
  // The empty string is a case of its own: it must replace the body, not count as no replacement.
  for (const std::string body : {"", "not json", R"({"state":0,"data":{"addr":5}})"}) {
    SCOPED_TRACE(body);
    // Dump turns the text into a quoted and escaped JSON string, so even the row that looks like
    // an object reaches the rule as a string and is sent back byte for byte.
    auto running = WithRules(R"({"/userServer/getServerAddr": {"body": )" + json::Dump(json::Document(body)) + "}}");
    const auto result = running.Client().Get(std::string(Paths::ConfigurationUrl).c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, body);
  }
}

TEST(PathRules, connection_closes_in_the_middle_of_the_body) {
  const enginetest::TempFolder folder;
  // The cut comes at half the length, so 200000 bytes leave exactly 100000 received.
  folder.Write("big.bundle", std::string(200000, 'b'));
  devserver::Options options;
  options.contentDir = folder.Path();
  auto running = WithRules(R"({"/content/Android/1.0.0/big.bundle": {"closeMidBody": true, "times": 1},
                               "/userServer/getServerData": {"closeMidBody": true}})",
                           std::move(options));
  std::string received;
  // The pieces are collected as they arrive, because a failed result has no response to read them
  // from. Returning true keeps the download going, so the client is not the one ending it.
  const auto cut = running.Client().Get("/content/Android/1.0.0/big.bundle",
                                        [&](const char* data, std::size_t length) {
                                          received.append(data, length);
                                          return true;
                                        });
  EXPECT_FALSE(cut);  // the body ended before its length
  EXPECT_EQ(received.size(), 100000u);
  // The first request used up the rule's single time, so this one gets the whole file.
  const auto whole = running.Client().Get("/content/Android/1.0.0/big.bundle");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 200000u);

  // The rule works for an answer outside the content folder too, and without "times" it has no
  // limit.
  EXPECT_FALSE(running.Client().Get(std::string(Paths::Configuration).c_str()));
}

TEST(PathRules, delay_holds_the_answer_back_until_stopped) {
  auto running = WithRules(R"({"/login/rsaKey": {"delay": 3600}})");
  auto client = running.Client();
  // The client gives up first, while the services are still holding the answer, so Stop() below
  // meets a delay in progress.
  client.set_read_timeout(0, 200000);  // 0.2 s: far less than the delay
  EXPECT_FALSE(client.Get(std::string(Paths::RsaKey).c_str()));
  // Stopping cuts the delay short instead of waiting it out (were it not, the test would hang
  // until its time-out and fail).
  running.services.Stop();
  // Read after Stop(), when the delayed request has ended and has its line. The log records 503
  // even though the client had already left.
  const auto log = running.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("GET /login/rsaKey"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("-> 503 (stopped during its delay)"), std::string::npos) << log[0];
}

}  // namespace
