/*
 * Checks how a scenario is made: from the built-in default, from a JSON text laid over that
 * default, and from files in the source tree. Parse takes the text together with a name for it,
 * and what it refuses ends in std::invalid_argument with a message that holds this name and, for a
 * bad key, the dotted path to it. The error cases go through one helper that turns the exception
 * into its message, so they can be kept as a table.
 */
#include "apps/devserver/Scenario.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using devserver::Scenario;

// Returns the message of the refusal, or "" when the text was accepted, which then fails both
// searches in the table test. An exception of another type is not caught and fails the test.
std::string ErrorOf(const std::string& text) {
  try {
    Scenario::Parse(text, "test.json");
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

TEST(Scenario, built_in_default_answers_a_whole_good_start) {
  const Scenario scenario = Scenario::BuiltIn();
  EXPECT_EQ(scenario.states.configuration, 0);
  EXPECT_EQ(scenario.states.accountSwitch, 0);
  EXPECT_EQ(scenario.appVersion, "1.0.0");
  EXPECT_EQ(scenario.contentVersion, "1.0.0");
  EXPECT_FALSE(scenario.customRemoteUrl.has_value());  // the content server itself
  ASSERT_TRUE(scenario.clientServerInfo.has_value());
  EXPECT_EQ(scenario.clientServerInfo->needMemery, 0);
  ASSERT_TRUE(scenario.walletInfo.has_value());
  EXPECT_TRUE(scenario.walletInfo->heroContract.has_value());
  ASSERT_EQ(scenario.serverInfosMap.size(), 1u);
  EXPECT_FALSE(scenario.endpoints.logUrl.has_value());
  EXPECT_TRUE(scenario.paths.empty());
}

TEST(Scenario, file_merges_over_the_default_and_null_removes_a_value) {
  // Each member tries another merge: one number inside an object, null for an object and for a
  // plain value, a second entry in a map, and a rule in a map that is empty by default.
  const Scenario scenario = Scenario::Parse(R"({
      "states": {"login": 7},
      "clientServerInfo": {"needMemery": 6000},
      "walletInfo": null,
      "appVersion": null,
      "serverInfosMap": {"2": {"serverId": 2, "ip": "127.0.0.2", "port": "9000"}},
      "paths": {"/x": {"status": 503, "times": 2}}
    })",
                                            "test.json");
  EXPECT_EQ(scenario.states.login, 7);
  EXPECT_EQ(scenario.states.desKey, 0);  // the rest of the object keeps its defaults
  ASSERT_TRUE(scenario.clientServerInfo.has_value());
  EXPECT_EQ(scenario.clientServerInfo->needMemery, 6000);
  EXPECT_FALSE(scenario.walletInfo.has_value());
  EXPECT_FALSE(scenario.appVersion.has_value());
  EXPECT_EQ(scenario.contentVersion, "1.0.0");
  ASSERT_EQ(scenario.serverInfosMap.size(), 2u);
  EXPECT_EQ(scenario.serverInfosMap.front().first, "1");  // a new server comes after the default one
  // Find returns a null pointer for a path without a rule, so the check must come before the rule
  // is read.
  const auto* rule = scenario.paths.Find("/x");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->status, 503);
  EXPECT_EQ(rule->times, 2);
}

TEST(Scenario, unknown_or_unusable_keys_are_errors_that_name_them) {
  // The second text must appear in the message. A path joins the keys with dots, so "stauts" under
  // "/x" in "paths" becomes paths./x.stauts. The unknown names are expected in quotes; for a known
  // key with a bad value only the path is looked for. The last text is cut off in the middle, so
  // only the name test.json is expected.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"colour": 1})", "\"colour\""},
      {R"({"states": {"logon": 1}})", "\"states.logon\""},
      {R"({"paths": {"/x": {"stauts": 500}}})", "\"paths./x.stauts\""},
      {R"({"serverInfosMap": {"1": {"host": "h"}}})", "\"serverInfosMap.1.host\""},
      {R"({"walletInfo": {"heroContrac": "0x1"}})", "\"walletInfo.heroContrac\""},
      {R"({"States": {}})", "\"States\""},                 // names are exact
      {R"({"states": {"login": "seven"}})", "states.login"},  // a value of the wrong kind
      {R"({"paths": {"/x": {"status": 99}}})", "paths./x.status"},
      {R"({"paths": {"/x": {"delay": -1}}})", "paths./x.delay"},
      {R"({"paths": {"x": {}}})", "paths.x"},
      {R"({"network": {"/content/": {"stallAt": 5}}})", "\"network./content/.stallAt\""},
      {R"({"network": {"content/": {}}})", "network.content/"},
      {R"({"network": {"/": {"bytesPerSecond": -1}}})", "network./.bytesPerSecond"},
      {R"({"network": {"/": {"resetAfter": -5}}})", "network./.resetAfter"},
      {R"({"network": {"/": {"latency": 4000}}})", "network./.latency"},
      {R"([1, 2])", "JSON object"},
      {R"({"states": )", "test.json"},
  };
  for (const auto& [text, named] : cases) {
    SCOPED_TRACE(text);
    const std::string error = ErrorOf(text);
    EXPECT_NE(error.find("test.json"), std::string::npos) << error;
    EXPECT_NE(error.find(named), std::string::npos) << error;
  }
}

TEST(Scenario, checked_in_example_files_are_valid) {
  const Scenario scenario = Scenario::LoadFile(SHELL_SOURCE_DIR "/apps/devserver/scenarios/example.json");
  // The default has a walletInfo, so its absence shows that the example file removes it.
  EXPECT_FALSE(scenario.walletInfo.has_value());
  EXPECT_FALSE(scenario.paths.empty());
  const Scenario slow = Scenario::LoadFile(SHELL_SOURCE_DIR "/apps/devserver/scenarios/slow-network.json");
  // Stops the test here if the file has no entry for this path, as the next line reads through the
  // pointer.
  ASSERT_NE(slow.network.Find("/content/"), nullptr);
  EXPECT_EQ(slow.network.Find("/content/")->bytesPerSecond, 65536);
  // A file that cannot be read raises the same exception type as a bad text, so a caller can
  // handle both in one place.
  EXPECT_THROW(Scenario::LoadFile(SHELL_SOURCE_DIR "/apps/devserver/scenarios/no-such-file.json"),
               std::invalid_argument);
}

}  // namespace
