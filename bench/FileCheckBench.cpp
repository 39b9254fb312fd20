// What the package's full file check costs: every file of a 1 GiB package (1 024 files of 1 MiB)
// checked against its size and SHA-256 by Package::CheckFilesAsync, on one worker lane (one core)
// and on four, with the engine stepping frames on the real clock meanwhile; the longest frame
// shows what the check leaves the main thread. The files are read from the page cache (written
// just before), as on a phone that started the game a moment ago; a cold read adds the storage's
// own read time. Run: build/bench/bench_file_check (about half a minute).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/support/AssetRuntime.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1024;
constexpr std::uint64_t kFileSize = 1 << 20;

// The package's built-in copy, written on first use (the check reads the built-in copy's files as
// it reads the cache's).
const fs::path& Package() {
  static const fs::path folder = [] {
    const fs::path built = bench::Scratch("bench-file-check") / "package";
    bench::MakePackage("Check", kFiles, kFileSize, built, built);
    return built;
  }();
  return folder;
}

void BM_CheckOneGiB(benchmark::State& state) {
  const auto lanes = static_cast<unsigned>(state.range(0));
  const fs::path& folder = Package();
  for (auto _ : state) {
    state.PauseTiming();
    bench::AssetRuntime runtime;
    auto package = runtime.OpenOffline("PkgCheck", folder);
    if (!package) return state.SkipWithError("package did not open");
    runtime.ClearFrames();
    state.ResumeTiming();
    auto check = package->CheckFilesAsync({}, lanes);
    if (!runtime.Run(check)) return state.SkipWithError(check->Error().c_str());
    state.PauseTiming();
    if (check->CheckedCount() != kFiles || check->DamagedCount() != 0) return state.SkipWithError("not every file passed");
    state.counters["longest_frame_ms"] = runtime.LongestFrame() * 1000.0;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_CheckOneGiB)->Arg(1)->Arg(4)->ArgName("lanes")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
