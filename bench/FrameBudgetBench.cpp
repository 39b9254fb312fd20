// The frame budget: how long the main thread's frames get while the asset system works in the
// background, the engine on the real clock. The budget is 2 ms a frame; it is reported here
// (longest frame, 99th percentile, frames over 2 ms), not asserted.
//
//   - 200 files of 1 MiB, and 10 000 files of 64 bytes, downloading from nginx on loopback into
//     an empty cache (10 at once);
//   - a 64 MiB encrypted bundle opening asynchronously (LoadAssetAsync of one of its entries, through
//     the game's decryption hook), from the built-in copy of an offline package;
//   - idle frames of the same engine and asset system, for scale.
//
// Each runs with frames started 1 ms apart and at 60 frames a second (the argument is the frame
// interval in microseconds); only the frames of the work itself count, not the package's opening.
// The time reported is the work's real time. nginx (Debian's) runs in a scratch folder on
// 127.0.0.1 for the run. Run: build/bench/bench_frames (about a minute).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/support/AssetRuntime.h"
#include "bench/support/Nginx.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "platform/assets/Objects.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBudgetMs = 2.0;

fs::path ScratchFolder() { return bench::Scratch("bench-frames"); }

bench::Nginx& Server() {
  static bench::Nginx nginx(ScratchFolder() / "nginx", ScratchFolder() / "www");
  return nginx;
}

// The counters of the frames `runtime` ran since its frames were last cleared, over `iterations`.
struct FrameCounters {
  double longest = 0, p99 = 0, frames = 0, over = 0;

  void Add(const bench::AssetRuntime& runtime) {
    longest = std::max(longest, runtime.LongestFrame());
    p99 = std::max(p99, runtime.Percentile99Frame());
    frames += static_cast<double>(runtime.FrameSeconds().size());
    for (double seconds : runtime.FrameSeconds()) over += seconds * 1000 > kBudgetMs ? 1 : 0;
  }
  void Report(benchmark::State& state) const {
    state.counters["longest_frame_ms"] = longest * 1000;  // the longest of every iteration's frames
    state.counters["p99_frame_ms"] = p99 * 1000;          // the highest iteration's 99th percentile
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["frames_over_2ms"] = over;  // of every iteration
  }
};

std::chrono::microseconds Interval(const benchmark::State& state) { return std::chrono::microseconds(state.range(0)); }

// The frames of a download of `manifest`'s files from the folder `served` of the server.
void FramesWhileDownloading(benchmark::State& state, const assets::Manifest& manifest, const std::string& served) {
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  const fs::path cache = ScratchFolder() / ("cache-" + served);
  FrameCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    bench::AssetRuntime runtime(Interval(state));
    auto package = runtime.OpenHosted(manifest.package, Server().Base(served), cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    runtime.ClearFrames();
    state.ResumeTiming();
    downloader->BeginDownload();
    if (!runtime.Run(downloader)) return state.SkipWithError(downloader->Error().c_str());
    state.PauseTiming();
    counters.Add(runtime);
    state.ResumeTiming();
  }
  counters.Report(state);
  fs::remove_all(cache);
}

void BM_FramesWhileDownloading200x1MiB(benchmark::State& state) {
  static const auto manifest = bench::MakePackage("many", 200, 1 << 20, ScratchFolder() / "www/many", ScratchFolder() / "www/many");
  FramesWhileDownloading(state, manifest, "many");
}
BENCHMARK(BM_FramesWhileDownloading200x1MiB)->ArgName("interval_us")->Arg(1000)->Arg(16667)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Many small files: what the main thread does per file, and whether the frame rate limits how
// many files start.
void BM_FramesWhileDownloading10kx64B(benchmark::State& state) {
  static const auto manifest = bench::MakePackage("small", 10000, 64, ScratchFolder() / "www/small", ScratchFolder() / "www/small");
  FramesWhileDownloading(state, manifest, "small");
}
BENCHMARK(BM_FramesWhileDownloading10kx64B)->ArgName("interval_us")->Arg(1000)->Arg(16667)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FramesWhileOpeningEncrypted64MiBAsync(benchmark::State& state) {
  const auto folder = bench::ScratchEncryptedPackage();
  FrameCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    bench::AssetRuntime runtime(Interval(state));
    auto package = runtime.OpenOffline("PkgBig", folder);
    if (!package) return state.SkipWithError("package did not open");
    runtime.ClearFrames();
    state.ResumeTiming();
    auto handle = package->LoadAssetAsync<assets::TextAsset>(bench::EncryptedEntry(7));
    while (!handle.IsDone()) runtime.Frame();
    state.PauseTiming();
    if (handle.Status() != assets::OperationStatus::Succeed) return state.SkipWithError(handle.LastError().c_str());
    counters.Add(runtime);
    state.ResumeTiming();
  }
  counters.Report(state);
}
BENCHMARK(BM_FramesWhileOpeningEncrypted64MiBAsync)->ArgName("interval_us")->Arg(1000)->Arg(16667)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FramesIdle(benchmark::State& state) {
  FrameCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    bench::AssetRuntime runtime(Interval(state));
    state.ResumeTiming();
    for (int i = 0; i < 200; ++i) runtime.Frame();
    state.PauseTiming();
    counters.Add(runtime);
    state.ResumeTiming();
  }
  counters.Report(state);
}
BENCHMARK(BM_FramesIdle)->ArgName("interval_us")->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
