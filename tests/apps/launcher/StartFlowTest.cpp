// Whole starts: the real launcher host (in this process) against the development services on
// loopback with the demo content build, checked through the trace.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "apps/launcher/LauncherHost.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Log.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameTools.h"
#include "support/SmallFileSystem.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct StartResult {
  int exitCode = -1;
  std::vector<nlohmann::json> trace;

  std::vector<std::string> LoadStates() const {
    std::vector<std::string> states;
    for (const auto& line : trace)
      if (line["kind"] == "event" && line["name"] == "OnLoadStateChange") states.push_back(line["payload"].get<std::string>());
    return states;
  }
  std::vector<nlohmann::json> Of(const std::string& kind) const {
    std::vector<nlohmann::json> lines;
    for (const auto& line : trace)
      if (line["kind"] == kind) lines.push_back(line);
    return lines;
  }
  // The trace's last lines, for failure messages.
  std::string Dump(std::size_t last = 25) const {
    std::string text;
    for (std::size_t i = trace.size() > last ? trace.size() - last : 0; i < trace.size(); ++i)
      text += trace[i].dump().substr(0, 240) + "\n";
    return text;
  }
  // The events of the analytics reports, in the order the launcher made them (its log says so;
  // the reports travel on connections of their own and may reach the services in another order).
  std::vector<std::string> AnalyticsMade() const {
    std::vector<std::string> events;
    for (const auto& line : trace) {
      if (line["kind"] != "log") continue;
      const std::string text = line["text"].get<std::string>();
      if (text.rfind("analytics: ", 0) == 0) events.push_back(text.substr(11));
    }
    return events;
  }
  bool Saw(const std::string& kind, const std::string& key, const std::string& value) const {
    for (const auto& line : trace)
      if (line["kind"] == kind && line.contains(key) && line[key] == value) return true;
    return false;
  }
};

class StartFlow : public ::testing::Test {
 protected:
  void StartServices(const std::string& scenarioJson = "{}") {
    devserver::Options options;
    options.port = servicesPort;
    options.contentDir = contentDir;
    options.scenario = devserver::Scenario::Parse(scenarioJson, "test scenario");
    options.settings = DeploymentSettings::BuiltIn();
    options.rsaKeyBits = 1024;
    options.log = [this](const std::string& line) {
      const std::lock_guard lock(requestLogMutex);
      requestLog.push_back(line);
    };
    services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
  }

  // The same start as Run(), by the shell-launcher program in a process of its own (a second start
  // of an installation is a new process: the code of the first stays loaded in this one).
  StartResult RunProgram(std::vector<std::string> extra) { return AwaitProgram(SpawnProgram(std::move(extra))); }

  // Starts the program with the common arguments and `extra` (a later option wins).
  pid_t SpawnProgram(std::vector<std::string> extra) {
    std::vector<std::string> arguments = CommonArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    std::string program = SHELL_LAUNCHER_PROGRAM;
    argv.push_back(program.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return child;
  }

  // Waits for a program that SpawnProgram started and reads its trace (`trace`, else the common one).
  StartResult AwaitProgram(pid_t child, const fs::path& trace = {}) {
    StartResult result;
    int status = 0;
    waitpid(child, &status, 0);  // bounded: the program's own --max-seconds ends it
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ReadTrace(result, trace);
    return result;
  }

  std::vector<std::string> CommonArguments() {
    const fs::path settings = folder.Path() / "settings.json";
    // Written aside and renamed, so a program that starts meanwhile reads the old or the new file.
    std::ofstream(settings.string() + ".new") << nlohmann::json(settingsOverlay).dump();
    fs::rename(settings.string() + ".new", settings);
    return {"--headless", "--data-dir", (folder.Path() / "data").string(), "--settings", settings.string(),
            "--trace", (folder.Path() / "trace.jsonl").string(), "--builtin", SHELL_DEMO_BUILTIN, "--max-seconds", "40"};
  }

  void ReadTrace(StartResult& result, const fs::path& trace = {}) {
    std::ifstream in(trace.empty() ? folder.Path() / "trace.jsonl" : trace);
    for (std::string line; std::getline(in, line);) result.trace.push_back(nlohmann::json::parse(line));
  }

  StartResult Run(std::vector<std::string> extra = {}) {
    engine::ScopedLogCapture quiet;
    std::vector<std::string> arguments = CommonArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    launcher::HostEnvironment environment;
    environment.resourcesDirectory = fs::path(SHELL_SOURCE_DIR) / "Resources";
    StartResult result;
    result.exitCode = launcher::RunLauncher(launcher::LauncherOptions::Parse(arguments), environment);
    ReadTrace(result);
    return result;
  }

  // "METHOD /path" of every request the services answered, from the `first` on. The services log
  // a request just after its answer leaves, so the last line may trail the launcher's exit a
  // little: the list is read again until it stops growing (bounded).
  std::vector<std::string> RequestsSeen(std::size_t first = 0) {
    std::vector<std::string> seen;
    for (int settled = 0, tries = 0; settled < 3 && tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::lock_guard lock(requestLogMutex);
      std::vector<std::string> now;
      for (std::size_t i = first; i < requestLog.size(); ++i)
        now.push_back(requestLog[i].substr(0, requestLog[i].find(" version=")));
      settled = now == seen ? settled + 1 : 0;
      seen = std::move(now);
    }
    return seen;
  }

  enginetest::TempFolder folder;
  fs::path contentDir = SHELL_DEMO_CONTENT;  // what the content server serves
  int servicesPort = 0;                      // 0: any free port
  std::mutex requestLogMutex;
  std::vector<std::string> requestLog;  // the services' log lines
  std::unique_ptr<devserver::DevServices> services;
  nlohmann::json settingsOverlay = nlohmann::json::object();
};

}  // namespace

namespace {

// The settings that point the launcher at the running services.
nlohmann::json PointedSettings(const devserver::DevServices& services) {
  const DeploymentSettings pointed = services.PointSettingsAt(DeploymentSettings::BuiltIn());
  return {{"getUrl", pointed.getUrl}, {"url", pointed.url}, {"logServer", pointed.logServer},
          {"loginJsonUrl", pointed.loginJsonUrl}, {"CustomRemoteUrl", pointed.CustomRemoteUrl}};
}

class OnlineStart : public StartFlow {
 protected:
  void Prepare(const std::string& scenario = "{}", const std::string& reachability = "local") {
    StartServices(scenario);
    settingsOverlay = PointedSettings(*services);
    const fs::path device = folder.Path() / "device.json";
    std::ofstream(device) << nlohmann::json({{"platform", "Android"}, {"reachability", reachability}}).dump();
    deviceArguments = {"--device", device.string()};
  }
  StartResult RunStart(std::vector<std::string> extra) {
    extra.insert(extra.end(), deviceArguments.begin(), deviceArguments.end());
    return Run(extra);
  }
  std::vector<std::string> deviceArguments;
};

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

// [SECTION] The content cache across starts

// Copies the folder `from` to a fresh `to`.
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

bool Logged(const StartResult& result, const std::string& fragment) {
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find(fragment) != std::string::npos) return true;
  return false;
}

TEST_F(OnlineStart, a_damaged_cached_bundle_is_fetched_again_by_the_next_start_and_a_damaged_builtin_one_stops_it) {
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
    bool foundOnUse;  // the file passes the size check of the update and fails as it is read
  };
  const Case cases[] = {
      {"a flipped byte in the body", [](const fs::path& f) { FlipByte(f, fs::file_size(f) / 2); }, true},
      {"a flipped byte in the bundle table", [](const fs::path& f) { FlipByte(f, 12); }, true},
      {"truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1000); }, false},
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
    EXPECT_TRUE(Logged(result, "code loading: HotUpdate.dll loaded")) << result.Dump();
    EXPECT_EQ(Logged(result, "the cached " + scripts), c.foundOnUse);
    EXPECT_EQ(Contents(data / "cache/DefaultPackage/bundles" / scripts), served);
  }

  // The same damage in the copy that ships with the program: no download mends it.
  const fs::path builtin = folder.Path() / "builtin";
  CopyFolder(contentDir, builtin);
  FlipByte(builtin / scripts, fs::file_size(builtin / scripts) / 2);
  fs::remove_all(data);
  device.insert(device.end(), {"--builtin", builtin.string(), "--until", "tip"});
  const StartResult result = RunProgram(device);
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  EXPECT_EQ(result.Of("tip").at(0)["state"], "InitFail");
  EXPECT_TRUE(Logged(result, "the built-in copy's " + scripts)) << result.Dump();
  EXPECT_FALSE(Logged(result, "code loading: HotUpdate.dll loaded"));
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
  EXPECT_TRUE(Logged(roomy, "code loading: HotUpdate.dll loaded"));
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
  // What a cache at `version` holds: its bundles, its manifest and the sequence it accepted.
  std::set<std::string> FilesOf(const std::string& version) {
    std::set<std::string> names = {"manifests/DefaultPackage_" + version + ".manifest", "sequence"};
    for (const auto& [name, path] : FilesBelow(Build(version)))
      if (name.ends_with(".bundle")) names.insert("bundles/" + name);
    return names;
  }
  // The file of the texts bundle of `version`, the one that differs between versions.
  std::string TextsOf(const std::string& version) { return BundleFile(Build(version), "texts"); }

  // The content build of `version`, made on first use (the builds numbered in that order).
  const fs::path& Build(const std::string& version) {
    auto [it, made] = builds.try_emplace(version, folder.Path() / ("content-" + version));
    if (!made) return it->second;
    const fs::path source = folder.Path() / ("source-" + version);
    CopyFolder(SHELL_DEMO_SOURCE, source);
    std::ofstream(source / "TextAssets/generation.txt") << version;
    const auto key = DevelopmentKey();
    assets::BuildOptions options;
    options.sourceFolder = source;
    options.version = version;
    options.outputFolder = it->second;
    options.signingKey = &key;
    options.sequence = builds.size();
    options.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
    assets::BuildPackage(options);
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
      const fs::path part = datas.back() / "cache/DefaultPackage/temp" / (texts + ".part");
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
      EXPECT_TRUE(Logged(result, "code loading: HotUpdate.dll loaded"));
      EXPECT_EQ(Cached(datas[i]), FilesOf("1.0.2"));
    }
  }
}

TEST_F(CacheGenerations, while_1_0_2_is_incomplete_a_start_offered_1_0_1_again_downloads_nothing) {
  const fs::path data = folder.Path() / "data";
  Offer("1.0.1");
  ASSERT_EQ(StartOn(data).exitCode, launcher::kExitReached);
  Offer("1.0.2", {{"network", {{"/content/", {{"bytesPerSecond", 1 << 20}}}}}});
  const fs::path part = data / "cache/DefaultPackage/temp" / (TextsOf("1.0.2") + ".part");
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
