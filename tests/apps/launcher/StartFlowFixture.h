// The fixture of the whole-start tests: the real launcher host, in this process or as the
// shell-launcher program, against the development services on loopback with the demo content
// build, checked through the trace.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "apps/launcher/LauncherHost.h"
#include "platform/engine/Log.h"
#include "shell/common/DeploymentSettings.h"
#include "tests/platform/wallet/EvmNode.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "shell/common/GameTools.h"
#include "support/SmallFileSystem.h"
#include "support/StepWithin.h"
#include "support/TempFolder.h"

namespace launchertest {

namespace fs = std::filesystem;

namespace fs = std::filesystem;

struct StartResult {
  int exitCode = -1;
  std::vector<nlohmann::json> trace;
  long peakRssKiB = 0;  // the most memory the program held (RunProgram only)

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
    options.walletNode = walletNode;
    options.analyticsFile = analyticsFile;
    options.log = [this](const std::string& line) {
      const std::lock_guard lock(requestLogMutex);
      requestLog.push_back(line);
    };
    services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
  }

  // The same start as Run(), by the shell-launcher program in a process of its own (a second start
  // of an installation is a new process: the code of the first stays loaded in this one).
  StartResult RunProgram(std::vector<std::string> extra, const std::function<bool(const nlohmann::json&)>& until = {}) {
    std::vector<std::string> command = CommonArguments();
    command.insert(command.begin(), SHELL_LAUNCHER_PROGRAM);
    command.insert(command.end(), extra.begin(), extra.end());
    return RunCommand(std::move(command), until);
  }

  // Runs `command` (a program and its arguments) in a process of its own, with programEnvironment
  // added to this one's. With `until`, the process is ended as soon as a line of its trace makes
  // `until` true; either way the program's own --max-seconds bounds the wait.
  StartResult RunCommand(std::vector<std::string> command, const std::function<bool(const nlohmann::json&)>& until = {}) {
    fs::remove(folder.Path() / "trace.jsonl");
    StartResult result;
    const pid_t child = Spawn(std::move(command));
    int status = 0;
    rusage usage{};
    bool exited = false, seen = false;
    if (until) {
      testing_support::StepWithin([&] { return exited || seen; }, [&] {
        exited = wait4(child, &status, WNOHANG, &usage) != 0;
        StartResult sofar;
        ReadTrace(sofar);
        seen = std::any_of(sofar.trace.begin(), sofar.trace.end(), until);
      }, std::chrono::seconds(60), std::chrono::milliseconds(20));
    }
    if (!exited) {
      if (until) kill(child, SIGTERM);
      wait4(child, &status, 0, &usage);  // bounded: the program's own --max-seconds ends it
    }
    result.exitCode = seen ? kEndedByTest : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakRssKiB = usage.ru_maxrss;
    ReadTrace(result);
    return result;
  }
  // Starts the program with the common arguments and `extra` (a later option wins), for starts that
  // run beside each other or are killed; AwaitProgram waits for it.
  pid_t SpawnProgram(std::vector<std::string> extra) {
    std::vector<std::string> command = CommonArguments();
    command.insert(command.begin(), SHELL_LAUNCHER_PROGRAM);
    command.insert(command.end(), extra.begin(), extra.end());
    return Spawn(std::move(command));
  }

  // Waits for a program that SpawnProgram started (bounded: its own --max-seconds ends it) and
  // reads its trace (`trace`, else the common one).
  StartResult AwaitProgram(pid_t child, const fs::path& trace = {}) {
    StartResult result;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakRssKiB = usage.ru_maxrss;
    ReadTrace(result, trace);
    return result;
  }

  // Starts `command` (a program and its arguments) in a process of its own, with
  // programEnvironment added to this one's.
  pid_t Spawn(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = programEnvironment;  // first: getenv takes the first entry
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return child;
  }

  // RunCommand's exit code when the test ended the program.
  static constexpr int kEndedByTest = -2;

  std::vector<std::string> CommonArguments() {
    const fs::path settings = folder.Path() / "settings.json";
    // Written aside and renamed, so a program that starts meanwhile reads the old or the new file.
    std::ofstream(settings.string() + ".new") << nlohmann::json(settingsOverlay).dump();
    fs::rename(settings.string() + ".new", settings);
    return {"--headless", "--data-dir", (folder.Path() / "data").string(), "--settings", settings.string(),
            "--trace", (folder.Path() / "trace.jsonl").string(), "--builtin", SHELL_DEMO_BUILTIN, "--max-seconds", "40"};
  }

  // The complete lines of the trace file (one still being written is left for a later read).
  void ReadTrace(StartResult& result, const fs::path& trace = {}) {
    std::ifstream in(trace.empty() ? folder.Path() / "trace.jsonl" : trace);
    for (std::string line; std::getline(in, line);) {
      if (in.eof()) break;  // no line end yet
      result.trace.push_back(nlohmann::json::parse(line));
    }
  }

  StartResult Run(std::vector<std::string> extra = {}) {
    engine::ScopedLogCapture quiet;
    std::vector<std::string> arguments = CommonArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    launcher::HostEnvironment environment;
    environment.resourcesDirectory = fs::path(SHELL_SOURCE_DIR) / "Resources";
    environment.beforeFirstFrame = beforeFirstFrame;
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

  // The "version" header of every configuration-URL request the services answered, in order.
  std::vector<std::string> VersionsSent() {
    RequestsSeen();  // returns once the services' log stops growing
    const std::lock_guard lock(requestLogMutex);
    std::vector<std::string> versions;
    const std::string marker = std::string(devserver::Paths::ConfigurationUrl) + " version=";
    for (const std::string& line : requestLog) {
      const auto at = line.find(marker);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + marker.size());
      versions.push_back(rest.substr(0, rest.find(' ')));
    }
    return versions;
  }

  // A text preference the starts left in the data folder ("" when there is none).
  std::string Pref(const std::string& key) {
    std::ifstream file(folder.Path() / "data" / "prefs.json");
    const nlohmann::json prefs = nlohmann::json::parse(file, nullptr, false);
    const nlohmann::json* text = nullptr;
    if (prefs.is_object() && prefs.contains("values") && prefs["values"].contains(key))
      text = &prefs["values"][key];
    return text && text->contains("text") ? (*text)["text"].get<std::string>() : std::string();
  }

  enginetest::TempFolder folder;
  fs::path contentDir = SHELL_DEMO_CONTENT;  // what the content server serves
  int servicesPort = 0;                      // 0: any free port
  std::mutex requestLogMutex;
  std::vector<std::string> requestLog;  // the services' log lines
  std::unique_ptr<devserver::DevServices> services;
  nlohmann::json settingsOverlay = nlohmann::json::object();
  std::string walletNode;                      // the services' wallet node, when set
  fs::path analyticsFile;                      // where the services append analytics records, when set
  std::vector<std::string> programEnvironment;  // "KEY=VALUE" added for RunCommand's processes
  std::function<void(engine::Engine&)> beforeFirstFrame;  // Run() hands it to the host
};


// The settings that point the launcher at the running services.
inline nlohmann::json PointedSettings(const devserver::DevServices& services) {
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

}  // namespace launchertest
