// The start-up overhead: the real time from process start to entering "Scenes/Main" of an
// installation that has nothing to download, against the development services on loopback, minus
// the waits the launch prescribes (three 0.5 s real-time waits of the update steps and the 0.15 s
// settle before the main scene).
//
// Two ways, each a fresh process per iteration:
//   - Unpaced: this program re-executes itself as a launcher whose frames run back to back, so
//     the remainder is what the launch itself costs (process start, the first scene, requests,
//     package checks, code loading, the scene change) without waiting for frame boundaries.
//   - Paced: the shell-launcher program as players run it, 60 frames a second; the remainder then
//     also holds the frames' pacing (each wait ends on a frame boundary, each "next frame" costs
//     up to 1/60 s).
// The reported time is that remainder; "wall_ms" is the whole time from spawning the process to
// its exit after entering the main scene (exit included), "frames" the frames it ran.
// Run: build/bench/bench_startup (about a minute).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "apps/launcher/LauncherHost.h"
#include "apps/launcher/LauncherOptions.h"
#include "shell/common/DeploymentSettings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kPrescribedWaitSeconds = 3 * 0.5 + 0.15;
constexpr const char* kLaunchMode = "--launch-unpaced";

// A scratch folder for the run, removed at its end.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "bench-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  const fs::path& Path() const { return path; }
  fs::path path;
};

// The services and an installation that holds the server's content already.
struct Installation {
  Installation() {
    devserver::Options options;
    options.contentDir = SHELL_DEMO_CONTENT;
    options.rsaKeyBits = 1024;
    services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
    const DeploymentSettings pointed = services->PointSettingsAt(DeploymentSettings::BuiltIn());
    std::ofstream(folder.Path() / "settings.json")
        << nlohmann::json({{"getUrl", pointed.getUrl}, {"url", pointed.url}, {"logServer", pointed.logServer},
                           {"loginJsonUrl", pointed.loginJsonUrl}, {"CustomRemoteUrl", pointed.CustomRemoteUrl}})
               .dump();
    std::ofstream(folder.Path() / "device.json") << R"({"platform":"Android","reachability":"local"})";
    // The first start downloads the content; every measured one finds it in the cache.
    if (Start(SHELL_LAUNCHER_PROGRAM, {}) != launcher::kExitReached)
      throw std::runtime_error("the installing start did not reach the main scene");
  }

  std::vector<std::string> Arguments() const {
    const fs::path root = folder.Path();
    return {"--headless", "--until", "main", "--max-seconds", "30", "--data-dir", (root / "data").string(),
            "--settings", (root / "settings.json").string(), "--device", (root / "device.json").string(),
            "--builtin", SHELL_DEMO_BUILTIN, "--trace", (root / "trace.jsonl").string()};
  }

  // Spawns `program` with `prefix` and the common arguments; waits for it and returns its exit code.
  int Start(const std::string& program, std::vector<std::string> prefix) const {
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), prefix.begin(), prefix.end());
    for (auto& argument : Arguments()) arguments.push_back(argument);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The launcher's log lines would bury the results; the trace file has what is needed.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The frame of the trace line that entered the main scene (0 when none did).
  long long FramesToMain() const {
    std::ifstream in(folder.Path() / "trace.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line);
      if (entry["kind"] == "scene" && entry["name"] == "Scenes/Main") return entry["frame"].get<long long>();
    }
    return 0;
  }

  ScratchFolder folder;
  std::unique_ptr<devserver::DevServices> services;
};

Installation& Installed() {
  static Installation installation;
  return installation;
}

std::string SelfProgram() { return fs::read_symlink("/proc/self/exe").string(); }

void MeasureStarts(benchmark::State& state, const std::string& program, const std::vector<std::string>& prefix) {
  Installation* installed = nullptr;
  try {
    installed = &Installed();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  Installation& installation = *installed;
  double wallSeconds = 0;
  long long frames = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const int exitCode = installation.Start(program, prefix);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (exitCode != launcher::kExitReached) {
      state.SkipWithError("a start did not reach the main scene");
      return;
    }
    state.SetIterationTime(seconds - kPrescribedWaitSeconds);
    wallSeconds += seconds;
    frames += installation.FramesToMain();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallSeconds / n * 1000;
  state.counters["frames"] = static_cast<double>(frames) / n;
}

void BM_StartToMain_Unpaced(benchmark::State& state) { MeasureStarts(state, SelfProgram(), {kLaunchMode}); }
BENCHMARK(BM_StartToMain_Unpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToMain_Paced(benchmark::State& state) { MeasureStarts(state, SHELL_LAUNCHER_PROGRAM, {}); }
BENCHMARK(BM_StartToMain_Paced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The launcher, as the unpaced child runs it.
int RunUnpaced(int argc, char** argv) {
  launcher::HostEnvironment environment;
  environment.resourcesDirectory = fs::path(SHELL_SOURCE_DIR) / "Resources";
  environment.frameSeconds = 0;
  try {
    return launcher::RunLauncher(launcher::LauncherOptions::Parse(std::vector<std::string>(argv + 2, argv + argc)),
                                 environment);
  } catch (const launcher::UsageError& error) {
    std::cerr << "bench_startup: " << error.what() << "\n";
    return launcher::kExitUsage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kLaunchMode) == 0) return RunUnpaced(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
