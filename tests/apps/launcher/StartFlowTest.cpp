// Whole starts: the real launcher host (in this process) against the development services on
// loopback with the demo content build, checked through the trace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "apps/launcher/LauncherHost.h"
#include "platform/engine/Log.h"
#include "shell/launch/DeploymentSettings.h"
#include "platform/engine/TempFolder.h"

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
    options.contentDir = SHELL_DEMO_CONTENT;
    options.scenario = devserver::Scenario::Parse(scenarioJson, "test scenario");
    options.settings = DeploymentSettings::BuiltIn();
    options.rsaKeyBits = 1024;
    services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
  }

  StartResult Run(std::vector<std::string> extra = {}) {
    const fs::path settings = folder.Path() / "settings.json";
    std::ofstream(settings) << nlohmann::json(settingsOverlay).dump();
    const fs::path trace = folder.Path() / "trace.jsonl";
    std::vector<std::string> arguments = {"--headless", "--data-dir", (folder.Path() / "data").string(), "--settings",
                                          settings.string(), "--trace", trace.string(), "--builtin", SHELL_DEMO_BUILTIN,
                                          "--max-seconds", "40"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    launcher::HostEnvironment environment;
    environment.resourcesDirectory = fs::path(SHELL_SOURCE_DIR) / "Resources";
    StartResult result;
    result.exitCode = launcher::RunLauncher(launcher::LauncherOptions::Parse(arguments), environment);
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) result.trace.push_back(nlohmann::json::parse(line));
    return result;
  }

  enginetest::TempFolder folder;
  std::unique_ptr<devserver::DevServices> services;
  nlohmann::json settingsOverlay = nlohmann::json::object();
};

}  // namespace
