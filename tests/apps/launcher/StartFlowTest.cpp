// Whole starts: the real launcher host (in this process) against the development services on
// loopback with the demo content build, checked through the trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "StartFlowFixture.h"
#include "apps/buildinfo/BuildInfo.h"
#include "support/LoopbackServer.h"
#include "platform/engine/Engine.h"
#include "shell/i18n/I18NModule.h"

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
  contentDir = SHELL_DEMO_CONTENT_WHOLE_FILES;  // the tries of a whole file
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

// A start on `content` stops at a tip naming `missing` (one start per test: the process keeps
// what a start loaded).
void ExpectIncompleteContentTip(const StartResult& result, const std::string& missing) {
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "InitFail");  // its OK quits
  EXPECT_NE(tips[0]["message"].get<std::string>().find(missing), std::string::npos) << tips[0].dump();
  EXPECT_FALSE(result.Saw("scene", "name", "Scenes/Main"));
  const auto states = result.LoadStates();
  EXPECT_NE(std::find(states.begin(), states.end(), "DownLoadABFinish"), states.end());  // the update itself went well
  bool logged = false;  // the developer learns what a package must hold
  for (const auto& line : result.Of("log"))
    if (line["level"] == "error" && line["text"].get<std::string>().find("lacks " + missing) != std::string::npos) logged = true;
  EXPECT_TRUE(logged) << result.Dump();
}

TEST_F(OnlineStart, a_package_without_game_code_fails_with_a_tip_naming_it) {
  contentDir = SHELL_DEMO_CONTENT_WITHOUT_CODE;
  Prepare();
  ExpectIncompleteContentTip(RunStart({"--until", "tip"}), "Scripts/HotUpdate.dll");
}

TEST_F(OnlineStart, a_package_without_its_main_scene_fails_with_a_tip_naming_it) {
  contentDir = SHELL_DEMO_CONTENT_WITHOUT_MAIN_SCENE;
  Prepare();
  ExpectIncompleteContentTip(RunStart({"--until", "tip"}), "Scenes/Main");
}

// The window's libraries and the JVM are opened only when a window or a JVM is asked for: a
// headless start without a JVM, its game code included, never maps them (nor does this test
// program link them).
TEST_F(OnlineStart, a_headless_start_to_the_main_scene_loads_no_window_library_and_no_jvm) {
  Prepare();
  ASSERT_EQ(RunStart({"--until", "main"}).exitCode, launcher::kExitReached);
  for (const char* library : {"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0", "libjvm.so"})
    EXPECT_EQ(dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr) << library << " is loaded";
}

// A start that ends before the web (--version) maps neither libcurl (nor the libraries under it),
// nor the HTTP server library of the demo's services, nor a hash library: the loader's own record
// of the files it opened says so.
TEST(BareStart, a_version_start_maps_no_web_library_no_demo_services_and_no_hash_library) {
  enginetest::TempFolder folder;
  launchertest::ChildProcess start({.argv = {SHELL_LAUNCHER_PROGRAM, "--version"},
                                    .env = {{"LD_DEBUG", "files"}},
                                    .output = folder.Path() / "loader.txt"});
  ASSERT_EQ(start.Wait(std::chrono::seconds(30)), 0);
  const std::string opened = enginetest::ReadFile(folder.Path() / "loader.txt");
  ASSERT_NE(opened.find("file=libstdc++.so.6"), std::string::npos) << "the loader's record is not there:\n" << opened;
  for (const char* library : {"libcurl", "libnghttp2", "httplib", "libcrypto++", "libshell-demo-services"})
    EXPECT_EQ(opened.find(library), std::string::npos) << library << " is mapped:\n" << opened;
}

// libcurl is opened when the web is first used: a start whose libcurl is no libcurl (here a library
// of that name that lacks curl's functions) fails its first request with the reason in the log and
// the network tip on the screen, and the program neither crashes nor hangs.
TEST_F(OnlineStart, a_start_without_a_usable_libcurl_shows_the_network_tip_and_logs_why) {
  Prepare();
  Dl_info libc{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::abort), &libc), 0);
  const fs::path fake = folder.Path() / "libraries";
  fs::create_directories(fake);
  fs::create_symlink(libc.dli_fname, fake / "libcurl.so.4");
  programEnvironment = {"LD_LIBRARY_PATH=" + fake.string()};
  std::vector<std::string> arguments = {"--until", "tip"};
  arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult result = RunProgram(arguments);
  EXPECT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  ASSERT_EQ(result.Of("tip").size(), 1u) << result.Dump();
  EXPECT_EQ(result.Of("tip")[0]["state"], "ConnectionTimeout");
  bool logged = false;
  for (const auto& line : result.Of("log"))
    logged = logged || line["text"].get<std::string>().find("libcurl.so.4 has no curl_easy_init") != std::string::npos;
  EXPECT_TRUE(logged) << result.Dump();
}

TEST_F(OnlineStart, first_run_sends_the_built_in_version_and_the_game_records_the_version_it_now_has) {
  Prepare();
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached);
  EXPECT_TRUE(result.Of("tip").empty());  // a local network asks no question
  const auto states = result.LoadStates();
  EXPECT_NE(std::find(states.begin(), states.end(), "DownLoadABStart"), states.end());
  EXPECT_EQ(states.back(), "EnterGame");
  // The built-in copy's version line, before "#", is what the first start sends.
  EXPECT_EQ(VersionsSent(), std::vector<std::string>{"0.9.0"});
  // The game code records the content it came with, so the next start shows and sends that one.
  EXPECT_EQ(Pref("GameConfig_ResVersionNum"), "1.0.0");
  EXPECT_EQ(Pref("ResVersionNum"), "1.0.0");
  std::vector<std::string> again = {"--until", "main"};
  again.insert(again.end(), deviceArguments.begin(), deviceArguments.end());
  ASSERT_EQ(RunProgram(again).exitCode, launcher::kExitReached);
  EXPECT_EQ(VersionsSent(), (std::vector<std::string>{"0.9.0", "1.0.0"}));
}

TEST_F(OnlineStart, an_outdated_application_gets_the_store_tip_whose_ok_opens_the_store_and_no_update) {
  Prepare(R"({"appVersion":"9.0.0"})");
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"sdkLevel": 33})";
  const std::string opened = "simulated SDK: the store page was opened";
  const StartResult result = RunStart({"--sdk", sdk.string(), "--press", "NeedUpdate=ok", "--until", "log:" + opened});
  EXPECT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  ASSERT_EQ(result.Of("tip").size(), 1u);
  EXPECT_EQ(result.Of("tip")[0]["state"], "NeedUpdate");
  EXPECT_TRUE(result.Saw("event", "name", "ToStoreUpdate"));
  EXPECT_TRUE(result.Saw("log", "text", opened));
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

TEST_F(OnlineStart, an_installed_version_with_a_suffix_compares_by_its_numbers_and_the_suffix_is_logged) {
  struct Case {
    const char* installed;
    const char* logged;
  };
  // The services require 1.0.0.
  const Case cases[] = {
      {"1.0.0-rc1", "the installed application version \"1.0.0-rc1\" compares as 1.0.0 (suffix \"-rc1\")"},
      {"1.2 (45)", "the installed application version \"1.2 (45)\" compares as 1.2 (suffix \"(45)\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    Prepare();
    settingsOverlay["appVersion"] = c.installed;
    std::vector<std::string> arguments = {"--until", "main"};
    arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
    const StartResult result = RunProgram(arguments);
    EXPECT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    EXPECT_TRUE(result.Of("tip").empty());
    EXPECT_TRUE(result.Saw("log", "text", std::string("GameStart: ") + c.logged)) << result.Dump();
    services.reset();
  }
}

TEST_F(OnlineStart, an_installed_version_that_cannot_be_read_is_named_in_the_log_not_the_required_one) {
  Prepare();
  settingsOverlay["appVersion"] = "1.99999999999";
  const StartResult result = RunStart({"--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  EXPECT_EQ(result.Of("tip").at(0)["state"], "ConnectionTimeout");
  EXPECT_TRUE(result.Saw("log", "text",
                         "GameStart: the installed application version \"1.99999999999\" cannot be compared: version "
                         "piece \"99999999999\" is not a 32-bit decimal integer"))
      << result.Dump();
}

TEST_F(OnlineStart, requests_name_the_launcher_its_version_the_platform_and_the_device_model) {
  std::mutex seenMutex;
  std::string seen;
  testing_support::LoopbackServer server;
  server.server().Get("/userServer/getServerAddr", [&](const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard lock(seenMutex);
    seen = request.get_header_value("User-Agent");
    response.status = 503;
  });
  Prepare();
  settingsOverlay["getUrl"] = server.Url("/userServer/getServerAddr");
  const fs::path device = folder.Path() / "phone.json";
  std::ofstream(device) << R"({"platform": "Android", "model": "Phone 7", "reachability": "local"})";
  deviceArguments = {"--device", device.string()};
  const StartResult result = RunStart({"--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  const std::lock_guard lock(seenMutex);
  EXPECT_EQ(seen, "shell-launcher/" + std::string(buildinfo::Version()) + " (Android; Phone 7)");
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
  const StartResult result = RunStart({"--until", "log:demo: logged in as"});
  EXPECT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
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
  const StartResult result = RunStart({"--until", "log:demo: logged in as"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  std::ostringstream all;
  for (const auto& line : result.trace) all << line.dump() << "\n";
  const DeploymentSettings settings = DeploymentSettings::BuiltIn();
  for (const std::string& secret : {settings.key, settings.iv, settings.Token, settings.userKey}) {
    EXPECT_EQ(all.str().find(secret), std::string::npos);
  }
  EXPECT_EQ(all.str().find("RSAKeyValue"), std::string::npos);
}

// [SECTION] The game code on the shell's services after the hand-over

// A log line of the trace whose text starts with `prefix`.
std::function<bool(const nlohmann::json&)> LogStartingWith(std::string prefix) {
  return [prefix = std::move(prefix)](const nlohmann::json& line) {
    return line["kind"] == "log" && line["text"].get<std::string>().rfind(prefix, 0) == 0;
  };
}

bool Logged(const StartResult& result, const std::string& text) {
  for (const auto& line : result.Of("log"))
    if (line["text"] == text) return true;
  return false;
}

TEST_F(OnlineStart, the_demo_shows_the_wallet_account_of_the_evm_node_and_recovers_the_signer_of_its_message) {
  wallettest::EvmNode node;
  walletNode = node.Url();
  Prepare();
  const auto ended = [](const nlohmann::json& line) {
    return LogStartingWith("demo: wallet unavailable")(line) || LogStartingWith("demo: wallet 0x")(line) ||
           LogStartingWith("demo: the signature")(line);
  };
  const StartResult result = RunProgram(deviceArguments, ended);
  const std::string account = node.Accounts().at(0);
  EXPECT_TRUE(Logged(result, "demo: wallet connected as " + account)) << result.Dump();
  EXPECT_TRUE(Logged(result, "demo: wallet " + account + " signed a message; its signature recovers to it"))
      << result.Dump();
  EXPECT_TRUE(result.Saw("http", "url", node.Url()));
}

TEST_F(OnlineStart, the_demo_shows_wallet_unavailable_when_no_wallet_node_answers) {
  walletNode = "http://127.0.0.1:1/";  // port 1 is not served on loopback
  Prepare();
  const StartResult result = RunProgram(deviceArguments, LogStartingWith("demo: wallet"));
  EXPECT_TRUE(result.Saw("http", "outcome", "ConnectionError")) << result.Dump();
  bool unavailable = false;
  for (const auto& line : result.Of("log"))
    unavailable = unavailable || LogStartingWith("demo: wallet unavailable")(line);
  EXPECT_TRUE(unavailable) << result.Dump();
}

TEST_F(OnlineStart, a_login_exchange_that_fails_after_the_hand_over_shows_the_demos_tip) {
  const std::pair<const char*, const char*> cases[] = {
      {devserver::Paths::RsaKey.data(), "demo: login failed: Connection timeout (RsaTimeout)"},
      {devserver::Paths::Login.data(), "demo: login failed: Connection timeout (LoginTimeout)"},
  };
  for (const auto& [path, logged] : cases) {
    SCOPED_TRACE(path);
    services.reset();
    Prepare(nlohmann::json({{"paths", {{path, {{"status", 500}}}}}}).dump());
    const StartResult result = RunProgram(deviceArguments, LogStartingWith("demo: login failed"));
    EXPECT_TRUE(Logged(result, logged)) << result.Dump();
  }
}

TEST_F(OnlineStart, a_content_source_folder_is_played_directly_and_reaches_the_main_scene) {
  Prepare();
  const StartResult result = RunStart({"--content-source", SHELL_DEMO_SOURCE, "--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
  EXPECT_TRUE(Logged(result, "code loading: HotUpdate.dll loaded")) << "the module comes straight from the folder";
  for (const auto& line : result.Of("http"))
    EXPECT_EQ(line["url"].get<std::string>().find("/content/"), std::string::npos) << "nothing is downloaded";
  const auto states = result.LoadStates();
  EXPECT_EQ(std::find(states.begin(), states.end(), "DownLoadABStart"), states.end());

  EXPECT_EQ(RunStart({"--content-source", (folder.Path() / "no-such-folder").string(), "--until", "main"}).exitCode,
            launcher::kExitUsage);
}

// A JVM in a sanitized program handles its own SIGSEGV and keeps its heap to the end.
constexpr const char* kJvmSanitizerOptions = "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";

TEST_F(OnlineStart, a_whole_start_plays_the_sdk_over_jni_in_a_jvm_of_the_launcher) {
  programEnvironment = {kJvmSanitizerOptions};
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"totalMemory": 4294967296, "sdkLevel": 33})";
  const std::vector<std::string> jni = {"--sdk-jvm", SHELL_SDK_CLASS_PATH, "--sdk", sdk.string()};
  const std::string jniLine = std::string("platform SDK: the SDK class of the class path ") + SHELL_SDK_CLASS_PATH +
                              " in a JVM of this process, over JNI";
  struct Case {
    std::int64_t needMemery;
    int exitCode;
  };
  for (const Case& c : {Case{4294967296, launcher::kExitReached}, Case{8589934592, launcher::kExitTipShown}}) {
    SCOPED_TRACE(c.needMemery);
    services.reset();
    Prepare(nlohmann::json({{"clientServerInfo", {{"needMemery", c.needMemery}}}}).dump());
    std::vector<std::string> arguments = jni;
    arguments.insert(arguments.end(), {"--until", c.exitCode == launcher::kExitReached ? "main" : "tip"});
    arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
    const StartResult result = RunProgram(arguments);
    ASSERT_EQ(result.exitCode, c.exitCode) << result.Dump();
    EXPECT_TRUE(Logged(result, jniLine)) << result.Dump();
    // The device check's answer came from the Java class, with the profile's memory.
    bool answered = false;
    for (const auto& line : result.Of("event"))
      answered = answered || (line["name"] == "OnAndroidCallBack" &&
                              line["payload"] == nlohmann::json({"GetTotalMemery", "7", "4294967296", "33"}));
    EXPECT_TRUE(answered) << result.Dump();
    if (c.exitCode == launcher::kExitTipShown) {
      EXPECT_EQ(result.Of("tip").at(0)["state"], "NeedMemery");
    }
  }
}

TEST_F(OnlineStart, a_java_host_loads_the_shell_as_a_native_library_and_drives_a_whole_start_to_the_main_scene) {
  Prepare();
  programEnvironment = {kJvmSanitizerOptions};
  if (std::string(SHELL_JAVA_HOST_PRELOAD).size()) programEnvironment.push_back("LD_PRELOAD=" SHELL_JAVA_HOST_PRELOAD);
  std::vector<std::string> command = {SHELL_JAVA_EXECUTABLE, "-jar", SHELL_JAVA_HOST_JAR};
  const std::vector<std::string> common = CommonArguments();
  command.insert(command.end(), common.begin(), common.end());
  command.insert(command.end(), {"--until", "main"});
  command.insert(command.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult result = RunCommand(command);
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
  EXPECT_TRUE(Logged(result, "platform SDK: the Java host's SDK class, over JNI"));
  // The device check went to the SDK's Java class in the host's JVM and came back from it.
  bool answered = false;
  for (const auto& line : result.Of("event"))
    answered = answered || (line["name"] == "OnAndroidCallBack" && line["payload"][0] == "GetTotalMemery");
  EXPECT_TRUE(answered) << result.Dump();
  // The game-logic module resolved the engine's and the shell's classes against the library.
  EXPECT_TRUE(Logged(result, "code loading: HotUpdate.dll loaded"));
}

// [SECTION] The demo on a terminal

// What a terminal shows for the presenter's output: it follows the cursor moves ("ESC [ row ; col
// H") and the clear ("ESC [ 2 J"), puts each character in a cell, and takes every other escape
// sequence as changing no cell.
class TerminalScreen {
 public:
  TerminalScreen(int width, int height) : _width(width), _cells(static_cast<std::size_t>(width * height), " ") {}

  void Feed(std::string_view bytes) {
    _pending.append(bytes);
    std::size_t i = 0;
    while (i < _pending.size()) {
      const unsigned char c = static_cast<unsigned char>(_pending[i]);
      if (c == 0x1b) {
        // CSI: "ESC [" parameters, then one final byte in @..~; wait for the rest when cut.
        std::size_t end = i + 2;
        while (end < _pending.size() && !(_pending[end] >= '@' && _pending[end] <= '~')) ++end;
        if (end >= _pending.size()) break;
        Escape(_pending.substr(i + 2, end - i - 2), _pending[end]);
        i = end + 1;
        continue;
      }
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (i + length > _pending.size()) break;
      if (_row >= 0 && _row < Height() && _column >= 0 && _column < _width)
        _cells[static_cast<std::size_t>(_row * _width + _column)] = _pending.substr(i, length);
      ++_column;
      i += length;
    }
    _pending.erase(0, i);
  }

  int Height() const { return static_cast<int>(_cells.size()) / _width; }
  std::string Row(int y) const {
    std::string row;
    for (int x = 0; x < _width; ++x) row += _cells[static_cast<std::size_t>(y * _width + x)];
    return row;
  }
  bool Shows(std::string_view text) const {
    for (int y = 0; y < Height(); ++y)
      if (Row(y).find(text) != std::string::npos) return true;
    return false;
  }

 private:
  void Escape(const std::string& parameters, char final) {
    if (final == 'J') std::fill(_cells.begin(), _cells.end(), " ");
    if (final == 'H') {
      const auto semicolon = parameters.find(';');
      _row = std::atoi(parameters.substr(0, semicolon).c_str()) - 1;
      _column = semicolon == std::string::npos ? 0 : std::atoi(parameters.substr(semicolon + 1).c_str()) - 1;
    }
  }

  int _width;
  std::vector<std::string> _cells;
  std::string _pending;
  int _row = 0, _column = 0;
};

// Runs the launcher on a terminal (its output to a pipe, which it takes as an 80 x 24 terminal)
// until `done(screen)` holds; the program's --max-seconds bounds the wait. The screen at the end.
TerminalScreen RunOnTerminal(std::vector<std::string> arguments, const std::function<bool(const TerminalScreen&)>& done) {
  arguments.insert(arguments.begin(), SHELL_LAUNCHER_PROGRAM);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int output[2];
  EXPECT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  TerminalScreen screen(80, 24);
  char buffer[4096];
  for (ssize_t got; !done(screen) && (got = read(output[0], buffer, sizeof buffer)) > 0;)
    screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(output[0]);
  return screen;
}

TEST_F(StartFlow, the_demo_on_a_terminal_shows_the_frame_rate_overlay_only_with_the_debug_flag) {
  const fs::path device = folder.Path() / "device.json";
  std::ofstream(device) << R"({"platform": "Android", "reachability": "local"})";
  const std::vector<std::string> demo = {"--demo", "--terminal", "--data-dir", (folder.Path() / "data").string(),
                                         "--device", device.string(), "--max-seconds", "40"};
  // Half the screen down, from the left edge: the rate once the first interval has ended.
  const auto rate = [](const TerminalScreen& screen) {
    const std::string row = screen.Row(12);
    return row.rfind("FPS:", 0) == 0 ? std::atoi(row.c_str() + 4) : -1;
  };
  std::vector<std::string> debug = demo;
  debug.push_back("--debug");
  const TerminalScreen shown = RunOnTerminal(debug, [&](const TerminalScreen& screen) {
    return rate(screen) > 0 && rate(screen) != 15;
  });
  // Paced at 60 a second; a busy machine wakes some frames late, and the mean of per-frame rates
  // the overlay shows then drifts either way (a late frame's successor comes early).
  EXPECT_GE(rate(shown), 30) << "a frame rate near 60";
  EXPECT_LE(rate(shown), 90) << "a frame rate near 60";

  const TerminalScreen hidden = RunOnTerminal(demo, [](const TerminalScreen& screen) {
    return screen.Shows("Welcome to the demo");
  });
  EXPECT_TRUE(hidden.Shows("Welcome to the demo"));
  EXPECT_FALSE(hidden.Shows("FPS:"));
}

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

void FlipByte(const fs::path& file, std::uintmax_t at) {
  std::string bytes = Contents(file);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The file of the bundle whose name starts with `prefix` in a content build.
std::string BundleFile(const fs::path& content, const std::string& prefix) {
  for (const auto& [name, path] : FilesBelow(content))
    if (name.rfind(prefix + "_", 0) == 0) return name;
  return {};
}

// Whether a log line holds `fragment`.
bool LoggedContaining(const StartResult& result, const std::string& fragment) {
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find(fragment) != std::string::npos) return true;
  return false;
}

TEST_F(OnlineStart, a_damaged_cached_bundle_is_fetched_again_by_the_next_start_and_a_damaged_builtin_one_from_the_server) {
  Prepare();
  ASSERT_EQ(RunStart({"--until", "main"}).exitCode, launcher::kExitReached);  // installs the content
  const fs::path data = folder.Path() / "data";
  CopyFolder(data, folder.Path() / "installed");
  const std::string scripts = BundleFile(contentDir, "scripts");
  ASSERT_FALSE(scripts.empty());
  const std::string served = Contents(contentDir / scripts);
  struct Case {
    const char* what;
    void (*damage)(const fs::path& file);
    bool foundOnUse;  // the file is listed in the cache (by name) and fails as it is read
  };
  const Case cases[] = {
      {"a flipped byte in the body", [](const fs::path& f) { FlipByte(f, fs::file_size(f) / 2); }, true},
      {"a flipped byte in the bundle table", [](const fs::path& f) { FlipByte(f, 12); }, true},
      {"truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1000); }, true},
      {"removed", [](const fs::path& f) { fs::remove(f); }, false},
      {"replaced by a directory", [](const fs::path& f) { fs::remove(f); fs::create_directories(f / "x"); }, false},
  };
  std::vector<std::string> device = {"--until", "main"};
  device.insert(device.end(), deviceArguments.begin(), deviceArguments.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFolder(folder.Path() / "installed", data);
    c.damage(data / "cache/DefaultPackage/bundles" / scripts);
    const StartResult result = RunProgram(device);
    ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    EXPECT_TRUE(result.Of("tip").empty());
    EXPECT_TRUE(LoggedContaining(result, "code loading: HotUpdate.dll loaded")) << result.Dump();
    EXPECT_EQ(LoggedContaining(result, "the cached " + scripts), c.foundOnUse);
    EXPECT_EQ(Contents(data / "cache/DefaultPackage/bundles" / scripts), served);
  }

  // The same damage in the copy that ships with the program, to each of its bundles in turn: the
  // content server holds the same file, which the start fetches into the cache.
  const fs::path builtin = folder.Path() / "builtin";
  device.insert(device.end(), {"--builtin", builtin.string()});
  for (const std::string prefix : {"scripts", "codelist", "texts", "ui", "scenes"}) {
    SCOPED_TRACE("built-in " + prefix);
    const std::string file = BundleFile(contentDir, prefix);
    ASSERT_FALSE(file.empty());
    CopyFolder(contentDir, builtin);
    FlipByte(builtin / file, fs::file_size(builtin / file) / 2);
    fs::remove_all(data);
    const StartResult result = RunProgram(device);
    ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    EXPECT_TRUE(result.Of("tip").empty());
    EXPECT_TRUE(LoggedContaining(result, "the built-in copy's " + file)) << result.Dump();
    EXPECT_TRUE(LoggedContaining(result, "code loading: HotUpdate.dll loaded"));
    EXPECT_EQ(Contents(data / "cache/DefaultPackage/bundles" / file), Contents(contentDir / file));
  }
}

// Run for each reachability: on mobile data the download of the damaged files (3.1 MB) asks
// first, as any download of that size does.
class DamagedCache : public OnlineStart, public testing::WithParamInterface<std::string> {};

TEST_P(DamagedCache, every_cached_bundle_damaged_is_fetched_again_in_the_same_start_which_enters_the_game_once) {
  const bool carrier = GetParam() == "carrier";
  Prepare("{}", GetParam());
  std::vector<std::string> start = {"--press", "DownLoadTip=ok", "--until", "main"};
  start.insert(start.end(), deviceArguments.begin(), deviceArguments.end());
  ASSERT_EQ(RunProgram(start).exitCode, launcher::kExitReached);  // installs the content
  const fs::path bundles = folder.Path() / "data/cache/DefaultPackage/bundles";
  std::size_t damaged = 0;
  for (const auto& [name, path] : FilesBelow(bundles)) {
    FlipByte(path, fs::file_size(path) / 3);
    ++damaged;
  }
  ASSERT_EQ(damaged, 5u);
  std::vector<std::string> again = {"--press", "DownLoadTip=ok", "--until", "log:demo: content version 1.0.0 recorded"};
  again.insert(again.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult result = RunProgram(again);
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), carrier ? 1u : 0u);
  if (carrier) {
    EXPECT_EQ(tips[0]["state"], "DownLoadTip");
  }
  // One content update, which downloads the five files, and one hand-over.
  EXPECT_EQ(result.LoadStates(), (std::vector<std::string>{"DownConfigStart", "None", "DownLoadConfig",
                                                           "DownLoadABStart", "DownLoadABFinish", "EnterGame"}));
  std::size_t mains = 0;
  for (const auto& scene : result.Of("scene")) mains += scene["name"] == "Scenes/Main";
  EXPECT_EQ(mains, 1u);
  EXPECT_TRUE(LoggedContaining(result, "content update: 5 files checked, 5 damaged")) << result.Dump();
  for (const auto& [name, path] : FilesBelow(bundles)) EXPECT_EQ(Contents(path), Contents(contentDir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Reachability, DamagedCache, testing::Values("local", "carrier"));

TEST_F(OnlineStart, a_file_damaged_after_the_hand_over_is_fetched_again_by_the_games_load_of_it) {
  Prepare();
  std::vector<std::string> install = {"--until", "main"};
  install.insert(install.end(), deviceArguments.begin(), deviceArguments.end());
  ASSERT_EQ(RunProgram(install).exitCode, launcher::kExitReached);  // installs the content
  const fs::path bundles = folder.Path() / "data/cache/DefaultPackage/bundles";
  const std::vector<std::string> files = {BundleFile(contentDir, "texts"), BundleFile(contentDir, "ui")};
  // The game's texts and its crest are loaded by its first frame in the main scene: the files
  // are damaged as that scene is entered, after every check of the start (this start runs in
  // this process, where the observer can see the scene change).
  beforeFirstFrame = [&](engine::Engine& engine) {
    engine.AddSceneLoadedObserver([&](const std::string& name, engine::SceneMode) {
      if (name != "Scenes/Main") return;
      for (const std::string& file : files) FlipByte(bundles / file, fs::file_size(bundles / file) / 2);
    });
    // The start ends once the game has its texts (the content's language file, read from the
    // texts bundle).
    engine.AddFrameStep([told = false]() mutable {
      if (told || I18NFramework::I18NModule::Str("900001") == "900001") return;
      told = true;
      engine::Log::Info("test: the game's texts are in");
    });
  };
  const StartResult result = RunStart({"--until", "log:test: the game's texts are in"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Of("tip").empty());
  std::size_t mains = 0;
  for (const auto& scene : result.Of("scene")) mains += scene["name"] == "Scenes/Main";
  EXPECT_EQ(mains, 1u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(LoggedContaining(result, "the cached " + file)) << result.Dump();
    EXPECT_TRUE(LoggedContaining(result, file.substr(0, file.find('_')) + ") fetched again")) << result.Dump();
    EXPECT_EQ(Contents(bundles / file), Contents(contentDir / file));
  }
  EXPECT_FALSE(LoggedContaining(result, "cannot load"));
}

TEST_F(OnlineStart, a_download_into_too_small_a_storage_shows_the_storage_tip_and_a_later_start_with_room_completes) {
  const fs::path data = folder.Path() / "data";
  testing_support::SmallFileSystem disk(data, 8 << 20);  // the demo's download and the margin need more
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  Prepare();
  const StartResult full = RunStart({"--until", "tip"});
  ASSERT_EQ(full.exitCode, launcher::kExitTipShown) << full.Dump();
  const auto tip = full.Of("tip").at(0);
  EXPECT_EQ(tip["state"], "DownLoadError");
  EXPECT_EQ(tip["message"].get<std::string>().rfind("Not enough storage: ", 0), 0u) << tip["message"];
  EXPECT_NE(tip["message"].get<std::string>().find(" MB needed, 7 MB free"), std::string::npos) << tip["message"];
  for (const auto& line : full.Of("http")) EXPECT_FALSE(line["url"].get<std::string>().ends_with(".bundle"));
  EXPECT_TRUE(fs::is_empty(data / "cache/DefaultPackage/temp"));
  EXPECT_TRUE(fs::is_empty(data / "cache/DefaultPackage/bundles"));
  const auto prefs = nlohmann::json::parse(Contents(data / "prefs.json"), nullptr, false);
  EXPECT_TRUE(prefs.is_object()) << Contents(data / "prefs.json");

  ASSERT_TRUE(disk.Resize(64 << 20)) << disk.Why();
  std::vector<std::string> again = {"--until", "main"};
  again.insert(again.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult roomy = RunProgram(again);
  ASSERT_EQ(roomy.exitCode, launcher::kExitReached) << roomy.Dump();
  EXPECT_TRUE(roomy.Of("tip").empty());
  EXPECT_TRUE(LoggedContaining(roomy, "code loading: HotUpdate.dll loaded"));
}

// [SECTION] Generations of content in the cache

// The development key that signs the demo's manifests, as the content builder reads it.
crypto::Ed25519PrivateKey DevelopmentKey() {
  std::string line = Contents(fs::path(SHELL_SOURCE_DIR) / "config/development-keys/manifest-signing.development.key");
  line = line.substr(0, line.find_first_of("\r\n"));
  return crypto::Ed25519PrivateKey::FromSeed(crypto::Base64Decode(line));
}

class CacheGenerations : public OnlineStart {
 protected:
  // Restarts the services on the same address, offering `version`, built from the demo's content
  // with a text of its own (so its texts bundle is its own) on first use; `scenario` is merged in.
  void Offer(const std::string& version, nlohmann::json scenario = nlohmann::json::object()) {
    if (services) {
      servicesPort = services->Port();
      services.reset();
    }
    contentDir = Build(version);
    scenario["contentVersion"] = version;
    Prepare(scenario.dump());
  }
  // A start of the program on the data folder `data` (its trace beside it), to the main scene.
  pid_t Spawn(const fs::path& data) {
    std::vector<std::string> extra = {"--until", "main", "--data-dir", data.string(), "--trace", TraceOf(data).string()};
    extra.insert(extra.end(), deviceArguments.begin(), deviceArguments.end());
    return SpawnProgram(extra);
  }
  StartResult Await(pid_t child, const fs::path& data) { return AwaitProgram(child, TraceOf(data)); }
  StartResult StartOn(const fs::path& data) { return Await(Spawn(data), data); }
  static fs::path TraceOf(const fs::path& data) { return data.string() + ".trace.jsonl"; }

  // The names of the files in the cache below `data`, by their folder ("bundles/x.bundle").
  static std::set<std::string> Cached(const fs::path& data) {
    std::set<std::string> names;
    const fs::path cache = data / "cache/DefaultPackage";
    for (const auto& entry : fs::recursive_directory_iterator(cache))
      if (!entry.is_directory()) names.insert(fs::relative(entry.path(), cache).generic_string());
    return names;
  }
  // What a cache at `version` holds: its bundles, its manifest, the sequence it accepted and the
  // chunk indexes of its chunked bundles.
  std::set<std::string> FilesOf(const std::string& version) {
    std::set<std::string> names = {"manifests/DefaultPackage_" + version + ".manifest", "sequence"};
    for (const auto& [name, path] : FilesBelow(Build(version))) {
      if (name.ends_with(".bundle")) names.insert("bundles/" + name);
      if (name.ends_with(".chunks")) names.insert("chunks/" + name);
    }
    return names;
  }
  // What the next new build does to its source (the demo's, with its generation text) besides.
  std::function<void(const fs::path&)> editSource;
  // The file of the texts bundle of `version`, the one that differs between versions.
  std::string TextsOf(const std::string& version) { return BundleFile(Build(version), "texts"); }

  // The content build of `version`, made on first use (the builds numbered in that order), with
  // the game-logic module `module` in place of the demo's when one is given.
  const fs::path& Build(const std::string& version, const fs::path& module = {}) {
    auto [it, made] = builds.try_emplace(version, folder.Path() / ("content-" + version));
    if (!made) return it->second;
    const fs::path source = folder.Path() / ("source-" + version);
    CopyFolder(SHELL_DEMO_SOURCE, source);
    std::ofstream(source / "TextAssets/generation.txt") << version;
    if (!module.empty()) fs::copy_file(module, source / "Scripts/HotUpdate.dll.bytes", fs::copy_options::overwrite_existing);
    if (editSource) editSource(source);
    const auto key = DevelopmentKey();
    assets::BuildOptions options;
    options.sourceFolder = source;
    options.version = version;
    options.outputFolder = it->second;
    options.signingKey = &key;
    options.sequence = builds.size();
    options.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
    const auto built = assets::BuildPackage(options);
    EXPECT_TRUE(built.ok()) << built.error();
    return it->second;
  }

 private:
  std::map<std::string, fs::path> builds;
};

TEST_F(CacheGenerations, after_updates_from_1_0_0_to_1_0_2_the_cache_holds_only_the_files_of_1_0_2) {
  const fs::path data = folder.Path() / "data";
  for (const std::string version : {"1.0.0", "1.0.1", "1.0.2"}) {
    SCOPED_TRACE(version);
    Offer(version);
    const StartResult result = StartOn(data);
    ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    EXPECT_EQ(Cached(data), FilesOf(version));
  }
}

// The analytics records of an event in the services' record file, as JSON.
std::vector<nlohmann::json> RecordsOf(const fs::path& analyticsFile, const std::string& eventName) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(Contents(analyticsFile));
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object() && record.value("EventName", "") == eventName) records.push_back(record);
  }
  return records;
}

TEST_F(CacheGenerations, a_module_that_dies_at_its_entry_is_refused_after_three_dead_starts_until_another_version) {
  analyticsFile = folder.Path() / "analytics.jsonl";
  // A sanitizer's own fault handler would end the program its way after the record.
  const char* asan = std::getenv("ASAN_OPTIONS");
  programEnvironment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":handle_segv=0");
  const fs::path data = folder.Path() / "data";
  Build("1.0.1", CRASHING_GAME_MODULE);
  Offer("1.0.1");
  // Each start: to the main scene, or (the fourth) to the tip that refuses the module.
  auto start = [&](bool untilTip) {
    std::vector<std::string> extra = {"--until", untilTip ? "tip" : "main", "--data-dir", data.string(),
                                      "--trace", TraceOf(data).string()};
    extra.insert(extra.end(), deviceArguments.begin(), deviceArguments.end());
    return Await(SpawnProgram(extra), data);
  };
  const DeploymentSettings& settings = DeploymentSettings::BuiltIn();
  const std::vector<std::string> secrets = {settings.key, settings.iv, settings.userKey, settings.Token,
                                            settings.bundleKey, settings.bundleIv, settings.desIv};
  auto holdsSecret = [&](const std::string& text) {
    return std::any_of(secrets.begin(), secrets.end(),
                       [&](const std::string& secret) { return !secret.empty() && text.find(secret) != std::string::npos; });
  };
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE("start " + std::to_string(number));
    const StartResult died = start(false);
    EXPECT_EQ(died.exitCode, -1) << died.Dump();  // ended by its signal
    EXPECT_FALSE(died.Saw("scene", "name", "Scenes/Main"));
    EXPECT_EQ(LoggedContaining(died, "every file is checked before it runs again"), number == 3) << died.Dump();
    // The record the crash left: no secret in it.
    std::size_t records = 0;
    for (const auto& [name, path] : FilesBelow(data / "crashes")) {
      ++records;
      const std::string text = Contents(path);
      EXPECT_NE(text.find("signal 11 SIGSEGV"), std::string::npos) << text;
      EXPECT_FALSE(holdsSecret(text)) << "a secret in the crash record";
    }
    EXPECT_EQ(records, 1u);  // the earlier start's record went to the services
  }
  const StartResult refused = start(true);
  ASSERT_EQ(refused.exitCode, launcher::kExitTipShown) << refused.Dump();
  EXPECT_EQ(refused.Of("tip").at(0)["state"], "InitFail");
  EXPECT_TRUE(LoggedContaining(refused, "ended 3 starts in a row before its main scene ran")) << refused.Dump();
  EXPECT_FALSE(LoggedContaining(refused, "code loading: HotUpdate.dll loaded"));

  // The three crashes reached the analytics file, each a record of its own event.
  const fs::path source = folder.Path() / "source-1.0.1/Scripts/HotUpdate.dll.bytes";
  const std::string moduleSha256 = crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(Contents(source))));
  std::vector<nlohmann::json> crashes;
  testing_support::StepWithin([&] { return crashes.size() >= 3; }, [&] {
    crashes = RecordsOf(analyticsFile, "EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH");
  }, std::chrono::seconds(10), std::chrono::milliseconds(20));
  ASSERT_EQ(crashes.size(), 3u);
  for (const auto& crash : crashes) {
    const std::string param = crash["EventParam"].get<std::string>();
    EXPECT_FALSE(holdsSecret(param)) << "a secret in the crash report";
    const auto record = nlohmann::json::parse(param);
    EXPECT_EQ(record["signal"], 11);
    EXPECT_EQ(record["signalName"], "SIGSEGV");
    EXPECT_EQ(record["address"], "0x40");
    EXPECT_EQ(record["contentVersion"], "1.0.1");
    EXPECT_EQ(record["moduleSha256"], moduleSha256);
    EXPECT_GT(record["frameCount"].get<int>(), 0);
    EXPECT_EQ(record["frames"].size(), record["frameCount"].get<std::size_t>());
  }
  EXPECT_TRUE(FilesBelow(data / "crashes").empty());
  // The records and their crash records as the schemas have them.
  std::string list;
  for (std::size_t i = 0; i < crashes.size(); ++i) {
    const fs::path record = folder.Path() / ("record-" + std::to_string(i) + ".json");
    const fs::path crash = folder.Path() / ("crash-" + std::to_string(i) + ".json");
    std::ofstream(record) << crashes[i].dump();
    std::ofstream(crash) << crashes[i]["EventParam"].get<std::string>();
    list += "analytics.record.schema.json " + record.string() + "\nanalytics.crash-record.schema.json " + crash.string() + "\n";
  }
  std::ofstream(folder.Path() / "documents.list") << list;
  launchertest::ChildProcess validator(
      {.argv = {"/usr/bin/python3", (fs::path(SHELL_SOURCE_DIR) / "tests/apps/launcher/validate_json.py").string(),
                (fs::path(SHELL_SOURCE_DIR) / "docs/schemas").string(), (folder.Path() / "documents.list").string()},
       .output = folder.Path() / "validator.out"});
  EXPECT_EQ(validator.Wait(std::chrono::seconds(60)), 0) << Contents(folder.Path() / "validator.out");

  // Another content version, with the demo's module, clears the count and runs.
  Offer("1.0.2");
  const StartResult next = start(false);
  ASSERT_EQ(next.exitCode, launcher::kExitReached) << next.Dump();
  EXPECT_TRUE(LoggedContaining(next, "code loading: HotUpdate.dll loaded"));
}

// A start to be killed once `reached()` holds.
struct Kill {
  pid_t child;
  std::function<bool()> reached;
};

// Kills each start once its point is reached (or it ended by itself), within a bound.
void KillAll(std::vector<Kill> kills) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!kills.empty()) {
    for (auto it = kills.begin(); it != kills.end();) {
      int status = 0;
      const bool ended = waitpid(it->child, &status, WNOHANG) != 0;
      if (!ended && !it->reached() && std::chrono::steady_clock::now() < deadline) {
        ++it;
        continue;
      }
      if (!ended) {
        kill(it->child, SIGKILL);
        waitpid(it->child, &status, 0);
      }
      it = kills.erase(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::uintmax_t SizeOf(const fs::path& file) {
  std::error_code ignored;
  const auto size = fs::file_size(file, ignored);
  return ignored ? 0 : size;
}

std::size_t LinesOf(const fs::path& file) {
  const std::string text = Contents(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(CacheGenerations, a_start_killed_anywhere_in_the_update_to_1_0_2_leaves_a_cache_the_next_start_completes) {
  const fs::path installed = folder.Path() / "installed";
  for (const std::string version : {"1.0.0", "1.0.1"}) {
    Offer(version);
    ASSERT_EQ(StartOn(installed).exitCode, launcher::kExitReached);
  }
  // Paced, so that the kills fall inside the transfer too.
  Offer("1.0.2", {{"network", {{"/content/", {{"bytesPerSecond", 8 << 20}}}}}});
  const fs::path whole = folder.Path() / "whole";
  CopyFolder(installed, whole);
  const StartResult uninterrupted = StartOn(whole);
  ASSERT_EQ(uninterrupted.exitCode, launcher::kExitReached) << uninterrupted.Dump();
  const std::size_t lines = uninterrupted.trace.size();
  const std::string texts = TextsOf("1.0.2");
  const std::uintmax_t textsSize = SizeOf(Build("1.0.2") / texts);

  // Twenty points: ten at bytes of the transfer, ten at lines of the start's trace (before the
  // transfer, after it, in the check, the rename and the clean-up), each at a random place in its
  // tenth. Ten starts run at once.
  std::mt19937 random(15);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  struct Point {
    bool atBytes;
    double at;
  };
  std::vector<Point> points;
  for (int k = 0; k < 10; ++k) {
    points.push_back({true, (k + within(random)) / 10});
    points.push_back({false, (k + within(random)) / 10});
  }
  for (std::size_t first = 0; first < points.size(); first += 10) {
    std::vector<fs::path> datas;
    std::vector<Kill> kills;
    for (std::size_t i = first; i < first + 10; ++i) {
      datas.push_back(folder.Path() / ("killed-" + std::to_string(i)));
      CopyFolder(installed, datas.back());
      // The texts bundle of 1.0.2 is assembled from 1.0.1's chunks and the fetched ones.
      const fs::path part = datas.back() / "cache/DefaultPackage/temp" / (texts + ".assembling");
      const fs::path trace = TraceOf(datas.back());
      const double bytes = points[i].at * static_cast<double>(textsSize);
      const double atLine = points[i].at * static_cast<double>(lines);
      kills.push_back({Spawn(datas.back()), points[i].atBytes
                                                ? std::function<bool()>([=] { return SizeOf(part) >= bytes; })
                                                : std::function<bool()>([=] { return LinesOf(trace) >= atLine; })});
    }
    KillAll(std::move(kills));
    std::vector<pid_t> next;
    for (const auto& data : datas) next.push_back(Spawn(data));
    for (std::size_t i = 0; i < datas.size(); ++i) {
      SCOPED_TRACE((points[first + i].atBytes ? "killed at byte fraction " : "killed at line fraction ") +
                   std::to_string(points[first + i].at));
      const StartResult result = Await(next[i], datas[i]);
      ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
      EXPECT_TRUE(LoggedContaining(result, "code loading: HotUpdate.dll loaded"));
      EXPECT_EQ(Cached(datas[i]), FilesOf("1.0.2"));
    }
  }
}

TEST_F(CacheGenerations, a_line_appended_to_a_text_costs_its_chunk_not_the_texts_bundle) {
  const fs::path data = folder.Path() / "data";
  Offer("1.0.1");
  ASSERT_EQ(StartOn(data).exitCode, launcher::kExitReached);
  editSource = [](const fs::path& source) { std::ofstream(source / "I18N/en.txt", std::ios::app) << "70000999=One line more.\n"; };
  Offer("1.0.2");
  const StartResult result = StartOn(data);
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  const std::string texts = TextsOf("1.0.2");
  EXPECT_EQ(Contents(data / "cache/DefaultPackage/bundles" / texts), Contents(Build("1.0.2") / texts));
  for (const auto& line : result.Of("http")) EXPECT_FALSE(line["url"].get<std::string>().ends_with(texts)) << line;
  // The plan the download kept to (every answer is of exactly the planned length), and the index.
  std::uint64_t fetched = UINT64_MAX;
  for (const auto& line : result.Of("log")) {
    const std::string text = line["text"];
    const auto at = text.find(texts + " is assembled from ");
    if (at != std::string::npos) fetched = std::stoull(text.substr(text.find(" and ", at) + 5));
  }
  ASSERT_NE(fetched, UINT64_MAX) << result.Dump();
  EXPECT_LE(fetched + SizeOf(Build("1.0.2") / (texts + ".chunks")), 64u << 10);
}

TEST_F(CacheGenerations, while_1_0_2_is_incomplete_a_start_offered_1_0_1_again_downloads_nothing) {
  const fs::path data = folder.Path() / "data";
  Offer("1.0.1");
  ASSERT_EQ(StartOn(data).exitCode, launcher::kExitReached);
  // The texts bundle of 1.0.2 is assembled from the chunks of 1.0.1 and a few fetched ones, slowly.
  Offer("1.0.2", {{"network", {{"/content/", {{"bytesPerSecond", 32 << 10}}}}}});
  const fs::path part = data / "cache/DefaultPackage/temp" / (TextsOf("1.0.2") + ".assembling");
  KillAll({{Spawn(data), [&] { return SizeOf(part) > 256 * 1024; }}});
  ASSERT_GT(SizeOf(part), 0u);

  Offer("1.0.1");
  const StartResult result = StartOn(data);
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  for (const auto& line : result.Of("http")) EXPECT_FALSE(line["url"].get<std::string>().ends_with(".bundle")) << line;
  EXPECT_EQ(result.LoadStates().at(result.LoadStates().size() - 3), "NotNeedDownLoadAB");
  EXPECT_EQ(Cached(data), FilesOf("1.0.1"));  // and 1.0.2's partial file and manifest are gone
}

}  // namespace
