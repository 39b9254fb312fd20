// The analytics endpoint: bodies as the launcher's analytics log sends them (Base64 of AES under
// the deployment key and IV), decrypted and appended as one JSON line each.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "RunningServices.h"
#include "platform/crypto/Crypto.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "support/EngineFixture.h"
#include "support/TempFolder.h"

namespace {

using devserver::Paths::Analytics;

// A final line break does not add an empty last element, so the result has one element per record.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::istringstream text(enginetest::ReadFile(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Starts the services with an analytics file inside a temporary folder, so each test begins
// without records.
class AnalyticsEndpoint : public testing_support::EngineFixture {
 protected:
  AnalyticsEndpoint()
      : running([this] {
          devserver::Options options;
          options.analyticsFile = folder / "analytics.jsonl";
          return options;
        }()) {}

  // Encrypts a record with the key and IV from GameConfig, the form the endpoint accepts.
  static std::string Body(const std::string& record) {
    return GameTools::AesEncryptor_Base64(record, GameConfig::key(), GameConfig::iv());
  }

  // Declared before the services because their options use its path; members are destroyed in
  // reverse, so the services go before the folder does.
  enginetest::TempFolder folder;
  devservertest::RunningServices running;
};

TEST_F(AnalyticsEndpoint, each_record_is_decrypted_and_appended_as_one_line) {
  const std::string records[] = {
      R"({"SdkPlatformID":0,"EventType":"EVENT_CLIENT_LOGGIN_PROCESS","EventParam":"开始加载游戏","RoleID":""})",
      R"({"SdkPlatformID":2,"EventName":"EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG","RoleName":null})",
      "{\n  \"spread\": [1,\n 2]\n}",  // written compact, on one line
  };
  for (const auto& record : records) {
    const auto result = running.Post(std::string(Analytics), Body(record));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
  }
  // The first two records are already compact and must come back byte for byte, with key order,
  // null and the Chinese text unchanged; only the third is rewritten.
  const std::vector<std::string> expected = {records[0], records[1], R"({"spread":[1,2]})"};
  EXPECT_EQ(Lines(folder / "analytics.jsonl"), expected);
  // The services also keep the records in memory, and both copies must agree.
  EXPECT_EQ(running.services.AnalyticsRecords(), expected);
}

// Each body fails at a different point: decoding, decryption, JSON parsing, or the demand for an
// object, since "[1,2,3]" is valid JSON and still refused.
TEST_F(AnalyticsEndpoint, bad_bodies_get_an_error_status_and_are_not_appended) {
  const std::string bodies[] = {
      "",
      "not base64!",
      crypto::Base64Encode(crypto::Bytes(32, 9)),  // not AES under the deployment key
      GameTools::AesEncryptor_Base64(R"({"a":1})", std::string(32, 'x'), GameConfig::iv()),
      Body("not json"),
      Body("[1,2,3]"),
      "\"" + Body(R"({"a":1})") + "\"",  // the Base64 must come bare, not as a JSON text
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    const auto result = running.Post(std::string(Analytics), body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
  }
  EXPECT_TRUE(Lines(folder / "analytics.jsonl").empty());
  EXPECT_TRUE(running.services.AnalyticsRecords().empty());

  // The log is read after the services are stopped, so no further request can change the count.
  running.services.Stop();
  const auto log = running.Log();
  // One log line for each refused request, none missing and none doubled.
  ASSERT_EQ(log.size(), std::size(bodies));
  for (const auto& line : log) EXPECT_NE(line.find("-> 400 (record refused"), std::string::npos) << line;
}

}  // namespace
