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

#include <chrono>
#include <cstring>
#include <optional>

#include "apps/launcher/LauncherOptions.h"
#include "bench/support/LaunchInstallation.h"
#include "bench/support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string SelfProgram() { return fs::read_symlink("/proc/self/exe").string(); }

bench::LaunchInstallation& Installed() {
  static bench::LaunchInstallation installation(bench::Scratch("bench-startup"), SHELL_LAUNCHER_PROGRAM, {});
  return installation;
}

void MeasureStarts(benchmark::State& state, const std::string& program, const std::vector<std::string>& prefix) {
  bench::LaunchInstallation* installed = nullptr;
  try {
    installed = &Installed();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  bench::LaunchInstallation& installation = *installed;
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
    state.SetIterationTime(seconds - bench::kPrescribedWaitSeconds);
    wallSeconds += seconds;
    frames += installation.FramesToMain();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallSeconds / n * 1000;
  state.counters["frames"] = static_cast<double>(frames) / n;
}

void BM_StartToMain_Unpaced(benchmark::State& state) { MeasureStarts(state, SelfProgram(), {bench::kUnpacedLaunchArgument}); }
BENCHMARK(BM_StartToMain_Unpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToMain_Paced(benchmark::State& state) { MeasureStarts(state, SHELL_LAUNCHER_PROGRAM, {}); }
BENCHMARK(BM_StartToMain_Paced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], bench::kUnpacedLaunchArgument) == 0) return bench::RunUnpacedLauncher(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
