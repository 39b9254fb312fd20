/*
 * Sets up a launcher installation against in-process development services, then measures starts of
 * it as separate processes. The constructor writes the settings and device files and performs one
 * start that fills the data folder; later calls to Start() reuse all of that, and FramesToMain()
 * reads the trace file the launcher was told to write. The last part is the child's side: a
 * program re-executed with the unpaced flag runs the launcher in its own process and can report
 * when it entered the main scene through a file named in the environment.
 */
#include "bench/support/LaunchInstallation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "apps/launcher/LauncherHost.h"
#include "apps/launcher/LauncherOptions.h"
#include "shell/common/DeploymentSettings.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

LaunchInstallation::LaunchInstallation(fs::path folder, const std::string& program, const std::vector<std::string>& prefix)
    : _folder(std::move(folder)) {
  devserver::Options options;
  options.contentDir = SHELL_DEMO_CONTENT;
  options.rsaKeyBits = 1024;
  // Held as a member because every later start talks to these services too, not just the
  // installing one.
  _services = std::make_unique<devserver::DevServices>(std::move(options));
  _services->Start();
  const DeploymentSettings pointed = _services->PointSettingsAt(DeploymentSettings::BuiltIn());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // launcher is spawned to read it. The device file below relies on the same.
  std::ofstream(_folder / "settings.json")
      << nlohmann::json({{"getUrl", pointed.getUrl}, {"url", pointed.url}, {"logServer", pointed.logServer},
                         {"loginJsonUrl", pointed.loginJsonUrl}, {"CustomRemoteUrl", pointed.CustomRemoteUrl}})
             .dump();
  std::ofstream(_folder / "device.json") << R"({"platform":"Android","reachability":"local"})";
  // The first start downloads the content; every later one finds it in the cache.
  if (Start(program, prefix) != launcher::kExitReached)
    throw std::runtime_error("the installing start did not reach the main scene");
}

// Defined here, where DevServices is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
LaunchInstallation::~LaunchInstallation() = default;

std::vector<std::string> LaunchInstallation::Arguments() const {
  return {"--headless", "--until", "main", "--max-seconds", "30", "--data-dir", (_folder / "data").string(),
          "--settings", (_folder / "settings.json").string(), "--device", (_folder / "device.json").string(),
          "--builtin", SHELL_DEMO_BUILTIN, "--trace", (_folder / "trace.jsonl").string()};
}

int LaunchInstallation::Start(const std::string& program, const std::vector<std::string>& prefix) const {
  std::vector<std::string> arguments = {program};
  // The prefix goes ahead of the common arguments so that the unpaced flag becomes argv[1] and the
  // launcher's options begin at argv[2], where RunUnpacedLauncher() expects them.
  arguments.insert(arguments.end(), prefix.begin(), prefix.end());
  for (auto& argument : Arguments()) arguments.push_back(argument);
  std::vector<char*> argv;
  // These pointers refer to the strings inside `arguments`, which must not change or go away until
  // the spawn has returned.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The launcher's log lines would bury the results; the trace file has what is needed.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // `program` has to be a path, since posix_spawn does not search PATH. Passing environ lets a
  // kMainSceneClockVariable set in this process reach the child.
  const int spawned = posix_spawn(&child, program.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long long LaunchInstallation::FramesToMain() const {
  std::ifstream in(_folder / "trace.jsonl");
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line);
    // The first matching line wins, so a later return to the main scene does not alter the count.
    if (entry["kind"] == "scene" && entry["name"] == "Scenes/Main") return entry["frame"].get<long long>();
  }
  return 0;
}

namespace {

// The trace as the launcher writes it to "standard output": at the end of the line that enters the
// main scene, the moment is written to a file (the trace itself goes nowhere).
class MainSceneClock : public std::streambuf {
 public:
  explicit MainSceneClock(fs::path file) : _file(std::move(file)) {}

 protected:
  // The class sets up no buffer, so each character written to the stream arrives here and is
  // gathered into _line until a newline completes it.
  int overflow(int c) override {
    // Zero is not eof, so the stream does not take this as a failed write.
    if (c == traits_type::eof()) return 0;
    if (c != '\n') {
      _line.push_back(static_cast<char>(c));
      return c;
    }
    // This compares raw text, not parsed JSON: a space after the colon in the trace's "kind" field
    // would stop it from matching.
    if (!_written && _line.find("\"kind\":\"scene\"") != std::string::npos &&
        _line.find("\"Scenes/Main\"") != std::string::npos) {
      // The clock is read before the file is opened, so the cost of writing it stays out of the
      // reported moment.
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      // Without fixed notation and nine decimals, the default six significant digits would turn
      // 12345.678901234 into 12345.7.
      std::ofstream(_file) << std::fixed << std::setprecision(9) << now << "\n";
      _written = true;
    }
    _line.clear();
    return c;
  }

 private:
  fs::path _file;
  std::string _line;
  bool _written = false;
};

}  // namespace

// Needs at least two entries in argv, the program and the flag; the launcher's own options are
// what follows.
int RunUnpacedLauncher(int argc, char** argv) {
  launcher::HostEnvironment environment;
  environment.resourcesDirectory = fs::path(SHELL_SOURCE_DIR) / "Resources";
  environment.frameSeconds = 0;
  std::vector<std::string> arguments(argv + 2, argv + argc);
  // Declared before `trace`, which keeps a pointer to it, so that the stream is destroyed first.
  // Both stay empty when the variable is not set, and the trace then goes where the command line
  // says.
  std::optional<MainSceneClock> clock;
  std::optional<std::ostream> trace;
  if (const char* file = std::getenv(kMainSceneClockVariable)) {
    clock.emplace(file);
    trace.emplace(&*clock);
    environment.standardOutput = &*trace;
    arguments.insert(arguments.end(), {"--trace", "-"});  // the last --trace holds
  }
  try {
    return launcher::RunLauncher(launcher::LauncherOptions::Parse(arguments), environment);
  } catch (const launcher::UsageError& error) {
    std::cerr << argv[0] << ": " << error.what() << "\n";
    return launcher::kExitUsage;
  }
}

}  // namespace bench
