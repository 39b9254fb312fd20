// Whole starts: the real launcher host (in this process) against the development services on
// loopback with the demo content build, checked through the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "StartFlowFixture.h"

namespace {

using launchertest::OnlineStart;
using launchertest::StartFlow;
using launchertest::StartResult;
namespace fs = std::filesystem;

TEST_F(OnlineStart, download_on_carrier_data_asks_first_then_enters_main_and_a_second_start_downloads_nothing) {
  Prepare("{}", "carrier");
  const StartResult first = RunStart({"--press", "DownLoadTip=ok", "--until", "main"});
  ASSERT_EQ(first.exitCode, launcher::kExitReached);
  const auto tips = first.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "DownLoadTip");
  EXPECT_NE(tips[0]["message"].get<std::string>().find("MB, Are you sure to download?"), std::string::npos);
  const auto states = first.LoadStates();
  // The first run reads the built-in version (an offline update: 9, 8), then the online update.
  const std::vector<std::string> expected = {"DownConfigStart", "NotNeedDownLoadAB", "DownLoadABFinish", "None",
                                             "DownLoadConfig", "DownLoadABStart", "DownLoadABFinish", "EnterGame"};
  EXPECT_EQ(states, expected);
  EXPECT_TRUE(first.Saw("scene", "name", "Scenes/Main"));

  std::vector<std::string> again = {"--until", "main"};
  again.insert(again.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult second = RunProgram(again);
  ASSERT_EQ(second.exitCode, launcher::kExitReached) << second.Dump();
  EXPECT_TRUE(second.Of("tip").empty());
  EXPECT_EQ(second.LoadStates(), (std::vector<std::string>{"DownConfigStart", "None", "DownLoadConfig",
                                                           "NotNeedDownLoadAB", "DownLoadABFinish", "EnterGame"}));
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The event names of the analytics records that the services accepted.
std::vector<std::string> EventNames(const devserver::DevServices& services) {
  std::vector<std::string> names;
  for (const std::string& record : services.AnalyticsRecords())
    names.push_back(nlohmann::json::parse(record).value("EventName", ""));
  return names;
}

TEST_F(OnlineStart, a_start_with_nothing_to_download_reports_its_six_stages_in_order) {
  Prepare();
  ASSERT_EQ(RunStart({"--until", "main"}).exitCode, launcher::kExitReached);  // installs the content
  // The services start afresh on the same address: stopping waits for every request of the first
  // start (its game code's first one may still be on its way when the launcher exits).
  servicesPort = services->Port();
  services.reset();
  StartServices();
  const std::size_t requestsBefore = RequestsSeen().size();

  std::vector<std::string> again = {"--until", "main"};
  again.insert(again.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult result = RunProgram(again);
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_EQ(result.LoadStates(), (std::vector<std::string>{"DownConfigStart", "None", "DownLoadConfig",
                                                           "NotNeedDownLoadAB", "DownLoadABFinish", "EnterGame"}));
  const std::vector<std::string> stages = {
      "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH",         "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG",
      "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG", "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK",
      "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE", "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED"};
  // Made in this order (the launcher's log), and each one decrypted by the services.
  EXPECT_EQ(result.AnalyticsMade(), stages);
  EXPECT_EQ(Sorted(EventNames(*services)), Sorted(stages));

  // Every request the services saw is in the trace, and every traced request with an answer was
  // theirs. (The demo module's first request may be cut off by the exit before it leaves: it is
  // traced as ended without an answer.)
  std::vector<std::string> traced;
  std::vector<std::string> answered;
  for (const auto& line : result.Of("http")) {
    std::string url = line["url"].get<std::string>();
    url = url.substr(0, url.find('?'));
    traced.push_back(line["method"].get<std::string>() + " " + url.substr(services->Urls().base.size()));
    if (line["status"].get<long>() != 0) answered.push_back(traced.back());
  }
  std::vector<std::string> seen = RequestsSeen(requestsBefore);
  for (auto* list : {&traced, &answered, &seen}) std::sort(list->begin(), list->end());
  EXPECT_TRUE(std::includes(traced.begin(), traced.end(), seen.begin(), seen.end())) << testing::PrintToString(seen);
  EXPECT_TRUE(std::includes(seen.begin(), seen.end(), answered.begin(), answered.end()))
      << testing::PrintToString(answered);
  EXPECT_GE(answered.size(), 9u);  // six reports, the two configuration requests, the version
}

// Every file below `root`, by file name.
std::map<std::string, fs::path> FilesBelow(const fs::path& root) {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = entry.path();
  return files;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OnlineStart, a_corrupted_bundle_fails_three_times_keeps_the_cache_clean_and_ok_downloads_it_again) {
  std::string bundle;
  for (const auto& [name, path] : FilesBelow(contentDir))
    if (name.rfind("texts_", 0) == 0) bundle = name;
  ASSERT_FALSE(bundle.empty());
  // The first three requests for the bundle get other bytes; the fourth gets the bundle.
  const std::string corrupt = "corrupted bundle bytes";
  Prepare(nlohmann::json({{"paths", {{"/content/Android/1.0.0/" + bundle, {{"body", corrupt}, {"times", 3}}}}}}).dump());
  const StartResult result = RunStart({"--press", "DownLoadError=ok", "--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();

  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "DownLoadError");
  EXPECT_EQ(tips[0]["message"], "Download failed, check the network, click the OK button to download again.");
  int requests = 0;
  for (const auto& line : result.Of("http"))
    if (line["url"].get<std::string>().ends_with("/" + bundle)) ++requests;
  EXPECT_EQ(requests, 4);
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));

  // Whatever the cache holds under a server file's name is that file, and the bad bytes are nowhere.
  const auto server = FilesBelow(contentDir);
  const auto cached = FilesBelow(folder.Path() / "data");
  EXPECT_TRUE(cached.contains(bundle));
  for (const auto& [name, path] : cached) {
    const std::string bytes = Contents(path);
    EXPECT_EQ(bytes.find(corrupt), std::string::npos) << path;
    if (server.contains(name)) {
      EXPECT_EQ(bytes, Contents(server.at(name))) << path;
    }
  }
}

TEST_F(OnlineStart, a_package_without_game_code_still_enters_the_main_scene) {
  contentDir = SHELL_DEMO_CONTENT_WITHOUT_CODE;
  Prepare();
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Of("tip").empty());
  EXPECT_EQ(result.LoadStates().back(), "EnterGame");
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
  bool reported = false;  // the developer learns why no game code runs
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find("HotUpdate.dll is not in the content") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
}

TEST_F(OnlineStart, first_run_sends_the_built_in_version_and_stores_it) {
  Prepare();
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached);
  EXPECT_TRUE(result.Of("tip").empty());  // a local network asks no question
  const auto states = result.LoadStates();
  EXPECT_NE(std::find(states.begin(), states.end(), "DownLoadABStart"), states.end());
  EXPECT_EQ(states.back(), "EnterGame");
  std::ifstream prefs(folder.Path() / "data" / "prefs.json");
  const std::string text((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("0.9.0"), std::string::npos);  // the built-in copy's version line, before "#"
  EXPECT_EQ(text.find("demo-builtin"), std::string::npos);
}

TEST_F(OnlineStart, an_outdated_application_gets_the_store_tip_whose_ok_opens_the_store_and_no_update) {
  Prepare(R"({"appVersion":"9.0.0"})");
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"sdkLevel": 33})";
  // The tip stays up after the store opens: the start ends at the time limit.
  const StartResult result = RunStart({"--sdk", sdk.string(), "--press", "NeedUpdate=ok", "--max-seconds", "3"});
  EXPECT_EQ(result.exitCode, launcher::kExitTimeLimit);
  ASSERT_EQ(result.Of("tip").size(), 1u);
  EXPECT_EQ(result.Of("tip")[0]["state"], "NeedUpdate");
  EXPECT_TRUE(result.Saw("event", "name", "ToStoreUpdate"));
  EXPECT_TRUE(result.Saw("log", "text", "simulated SDK: the store page was opened"));
  for (const auto& state : result.LoadStates()) EXPECT_NE(state, "DownLoadABStart");
}

TEST_F(OnlineStart, the_required_application_version_decides_only_when_it_is_a_newer_version) {
  struct Case {
    const char* scenario;
    const char* what;
  };
  // 1.0.0 is installed (the built-in settings' appVersion).
  const Case reachMain[] = {
      {R"({"appVersion":"1.0"})", "1.0 is 1.0.0"},
      {R"({"appVersion":null})", "a configuration without an application version requires nothing"},
  };
  for (const auto& c : reachMain) {
    SCOPED_TRACE(c.what);
    Prepare(c.scenario);
    std::vector<std::string> arguments = {"--until", "main"};
    arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
    const StartResult result = RunProgram(arguments);  // each start a process of its own
    EXPECT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    EXPECT_TRUE(result.Of("tip").empty());
    services.reset();
  }
}

TEST_F(OnlineStart, a_required_application_version_that_is_not_a_version_shows_the_unreadable_version_tip) {
  Prepare(R"({"appVersion":"1.0.beta"})");
  const StartResult result = RunStart({"--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown);
  const auto tip = result.Of("tip").at(0);
  EXPECT_EQ(tip["state"], "ConnectionTimeout");
  EXPECT_EQ(tip["message"], "The server's version information could not be read. Please try again later.");
  EXPECT_TRUE(result.Saw("log", "text",
                         "GameStart: the required application version \"1.0.beta\" cannot be compared: version piece "
                         "\"beta\" is not a 32-bit decimal integer"));
}

TEST_F(OnlineStart, a_non_zero_configuration_state_shows_its_localised_text) {
  Prepare(R"({"states":{"configuration":3}})");
  const StartResult result = RunStart({"--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown);
  const auto tip = result.Of("tip").at(0);
  EXPECT_EQ(tip["state"], "ConnectionTimeout");
  EXPECT_NE(tip["message"], "3");  // the language file has a text for code 3
}

TEST_F(OnlineStart, the_configuration_service_down_shows_connection_timeout_and_ok_quits) {
  Prepare();
  settingsOverlay["getUrl"] = "http://127.0.0.1:1/userServer/getServerAddr";  // nothing listens there
  const StartResult result = RunStart({"--press", "ConnectionTimeout=ok", "--until", "main"});
  EXPECT_EQ(result.exitCode, launcher::kExitQuit);
  const auto tip = result.Of("tip").at(0);
  EXPECT_EQ(tip["message"], "Connection timeout");
  EXPECT_TRUE(result.Saw("http", "outcome", "ConnectionError"));
  EXPECT_FALSE(result.Of("quit").empty());
}

TEST_F(OnlineStart, a_device_below_the_memory_limit_is_stopped_by_the_sdk_tip) {
  Prepare(R"({"clientServerInfo":{"needMemery":17179869184}})");
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"totalMemory": 4294967296, "sdkLevel": 33})";
  const StartResult result = RunStart({"--sdk", sdk.string(), "--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown);
  EXPECT_EQ(result.Of("tip").at(0)["state"], "NeedMemery");
}

TEST_F(OnlineStart, the_game_module_logs_in_through_the_key_exchange) {
  Prepare();
  const StartResult result = RunStart({"--max-seconds", "12"});
  bool loggedIn = false;
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().rfind("demo: logged in as", 0) == 0) loggedIn = true;
  EXPECT_TRUE(loggedIn);
  EXPECT_TRUE(result.Saw("http", "url", services->Urls().desKeyUrl));
}

TEST_F(StartFlow, a_json_configuration_address_opens_the_package_offline_and_enters_main) {
  StartServices();  // for the analytics endpoint only
  settingsOverlay = {{"url", "file:///nowhere/offline-start.json"}, {"logServer", services->Urls().logServer}};
  const StartResult result = Run({"--builtin", SHELL_DEMO_CONTENT, "--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached);
  for (const auto& line : result.Of("http")) EXPECT_EQ(line["url"].get<std::string>().find("getServer"), std::string::npos);
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
  const std::vector<std::string> reports = {"EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH",
                                            "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED"};
  EXPECT_EQ(result.AnalyticsMade(), reports);
  RequestsSeen();  // returns once the services' log stops growing: every report is in
  EXPECT_EQ(Sorted(EventNames(*services)), Sorted(reports));
}

TEST_F(OnlineStart, no_key_token_or_body_reaches_the_trace) {
  Prepare();
  const StartResult result = RunStart({"--max-seconds", "12"});
  std::ostringstream all;
  for (const auto& line : result.trace) all << line.dump() << "\n";
  const DeploymentSettings settings = DeploymentSettings::BuiltIn();
  for (const std::string& secret : {settings.key, settings.iv, settings.Token, settings.userKey}) {
    EXPECT_EQ(all.str().find(secret), std::string::npos);
  }
  EXPECT_EQ(all.str().find("RSAKeyValue"), std::string::npos);
}

}  // namespace
