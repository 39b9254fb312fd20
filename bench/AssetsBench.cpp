// The asset system beside public tools, each pair in one run:
//   - 200 files of 1 MiB from nginx on loopback: our downloader against
//     `curl --parallel --parallel-max 10` fetching the same files;
//   - one file of 64 MiB and one of 1 GiB through our downloader: the growth of the resident set
//     while it runs (peak minus the start) and the longest main-thread frame;
//   - opening a 64 MiB encrypted bundle through AssetDecrypt against `openssl enc -d -des-cbc`
//     of the same file, and through a package, which checks the file's SHA-256 as it reads it
//     (the difference is what the check costs);
//   - opening a package whose manifest lists 10 000 files with a full cache (initialise, version,
//     manifest from the cache, downloader of what is missing), and the cache's clean-up of 10 000
//     files of an older version beside them.
// nginx (Debian's) runs in a scratch folder on 127.0.0.1 for the run; the engine runs on the
// real clock. Run: build/bench/bench_assets (about a minute).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "bench/support/AssetRuntime.h"
#include "bench/support/Nginx.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "platform/crypto/Crypto.h"
#include "shell/common/GameTools.h"
#include "shell/patch/AssetDecrypt.h"

namespace {

namespace fs = std::filesystem;
using bench::Scratch;

fs::path ScratchFolder() { return Scratch("bench-assets"); }

// Package "Pkg<tag>" of `count` files of `size` bytes served from www/<tag>/.
assets::Manifest MakeServedPackage(const std::string& tag, int count, std::uint64_t size) {
  const fs::path folder = ScratchFolder() / "www" / tag;
  return bench::MakePackage(tag, count, size, folder, folder);
}

bench::Nginx& Server() {
  static bench::Nginx nginx(ScratchFolder() / "nginx", ScratchFolder() / "www");
  return nginx;
}

// Our side: an engine on the real clock (frames about 1 ms apart), the web client and the asset
// system; Open() opens a package served from www/<tag>/ over the cache folder `cache`.
struct Runtime : bench::AssetRuntime {
  std::shared_ptr<assets::Package> Open(const assets::Manifest& manifest, const std::string& tag, const fs::path& cache) {
    return OpenHosted(manifest.package, Server().Base(tag), cache);
  }
};

// [SECTION] 200 files of 1 MiB

const assets::Manifest& TwoHundred() {
  static const auto manifest = MakeServedPackage("many", 200, 1 << 20);
  return manifest;
}

void BM_Download200x1MiB_Ours(benchmark::State& state) {
  const auto& manifest = TwoHundred();
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path cache = ScratchFolder() / "cache-many";
    fs::remove_all(cache);
    Runtime runtime;
    auto package = runtime.Open(manifest, "many", cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    state.ResumeTiming();
    downloader->BeginDownload();
    if (!runtime.Run(downloader)) return state.SkipWithError(downloader->Error().c_str());
    state.PauseTiming();
    state.counters["peak_transfers"] = downloader->PeakRunningCount();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 200 * (1 << 20));
}
BENCHMARK(BM_Download200x1MiB_Ours)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Download200x1MiB_CurlParallel10(benchmark::State& state) {
  const auto& manifest = TwoHundred();
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  const fs::path out = ScratchFolder() / "curl-out";
  const fs::path config = ScratchFolder() / "curl.config";
  {
    std::ofstream c(config);
    for (const auto& b : manifest.bundles)
      c << "url = \"" << Server().Base("many") << "/" << b.file << "\"\noutput = \"" << (out / b.file).string() << "\"\n";
  }
  const std::string command = "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max 10 --config " + config.string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 200 * (1 << 20));
}
BENCHMARK(BM_Download200x1MiB_CurlParallel10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// [SECTION] One big file: resident memory and the longest frame

void DownloadOne(benchmark::State& state, const std::string& tag, std::uint64_t size) {
  static std::map<std::string, assets::Manifest> made;
  if (!made.count(tag)) made.emplace(tag, MakeServedPackage(tag, 1, size));
  const auto& manifest = made.at(tag);
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path cache = ScratchFolder() / ("cache-" + tag);
    fs::remove_all(cache);
    Runtime runtime;
    auto package = runtime.Open(manifest, tag, cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 600);
    runtime.ClearFrames();
    bench::ResetPeakResident();
    const long before = bench::ResidentKiB("VmRSS:");
    state.ResumeTiming();
    downloader->BeginDownload();
    if (!runtime.Run(downloader)) return state.SkipWithError(downloader->Error().c_str());
    state.PauseTiming();
    state.counters["rss_growth_MiB"] = static_cast<double>(bench::ResidentKiB("VmHWM:") - before) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(bench::ResidentKiB("VmHWM:")) / 1024.0;
    state.counters["longest_frame_ms"] = runtime.LongestFrame() * 1000.0;
    fs::remove_all(cache);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Download1x64MiB_Memory(benchmark::State& state) { DownloadOne(state, "mid", 64ull << 20); }
BENCHMARK(BM_Download1x64MiB_Memory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Download1x1GiB_Memory(benchmark::State& state) { DownloadOne(state, "huge", 1ull << 30); }
BENCHMARK(BM_Download1x1GiB_Memory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// [SECTION] A 64 MiB encrypted bundle

void BM_OpenEncrypted64MiB_AssetDecrypt(benchmark::State& state) {
  const auto file = bench::ScratchEncryptedBundle();
  AssetDecrypt hook;
  for (auto _ : state) {
    auto result = hook.LoadAssetBundle({"big", file.string(), 0});
    if (!result.result) return state.SkipWithError("no bundle");
    benchmark::DoNotOptimize(result.result->FileSize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_OpenEncrypted64MiB_AssetDecrypt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenEncrypted64MiB_PackageChecked(benchmark::State& state) {
  const auto folder = bench::ScratchEncryptedPackage();
  for (auto _ : state) {
    state.PauseTiming();
    Runtime runtime;
    auto package = runtime.OpenOffline("PkgBig", folder);
    if (!package) return state.SkipWithError("no manifest");
    state.ResumeTiming();
    auto handle = package->LoadAssetSync<assets::TextAsset>("Data/part7");
    if (handle.Status() != assets::OperationStatus::Succeed) return state.SkipWithError(handle.LastError().c_str());
    benchmark::DoNotOptimize(handle.AssetObject());
  }
  const auto bytes = fs::file_size(bench::ScratchEncryptedBundle());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OpenEncrypted64MiB_PackageChecked)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The check alone: the stored bytes through SHA-256.
void BM_Sha256Of64MiB(benchmark::State& state) {
  const auto bytes = bench::ReadBytes(bench::ScratchEncryptedBundle());
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Sha256Digest(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256Of64MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenEncrypted64MiB_OpensslEnc(benchmark::State& state) {
  const auto file = bench::ScratchEncryptedBundle();
  const auto hex = [](const std::string& text) { return crypto::HexEncode(crypto::AsBytes(text)); };
  const std::string command = "openssl enc -d -des-cbc -provider legacy -provider default -K " + hex(GameTools::key()) +
                              " -iv " + hex(GameTools::iv()) + " -in " + file.string() + " -out /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("openssl failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_OpenEncrypted64MiB_OpensslEnc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// [SECTION] A package of 10 000 files with a full cache

void BM_OpenPackage10000FilesFullCache(benchmark::State& state) {
  static const auto manifest = MakeServedPackage("tenk", 10000, 64);
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  const fs::path cache = ScratchFolder() / "cache-tenk";
  if (!fs::exists(cache / "bundles")) {
    fs::create_directories(cache / "bundles");
    for (const auto& b : manifest.bundles) fs::copy_file(ScratchFolder() / "www/tenk" / b.file, cache / "bundles" / b.file);
  }
  for (auto _ : state) {
    Runtime runtime;
    auto package = runtime.Open(manifest, "tenk", cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    if (downloader->TotalDownloadCount() != 0) return state.SkipWithError("cache not full");
    state.PauseTiming();
    state.counters["longest_frame_ms"] = runtime.LongestFrame() * 1000.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPackage10000FilesFullCache)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CleanCache10000OldFilesBeside10000Current(benchmark::State& state) {
  static const auto manifest = MakeServedPackage("tenk", 10000, 64);
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  const fs::path cache = ScratchFolder() / "cache-tenk-clean";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    fs::create_directories(cache / "bundles");
    for (const auto& b : manifest.bundles) fs::copy_file(ScratchFolder() / "www/tenk" / b.file, cache / "bundles" / b.file);
    for (int i = 0; i < 10000; ++i)
      bench::WriteBytes(cache / "bundles" / ("old" + std::to_string(i) + ".bundle"), "an older version");
    Runtime runtime;
    auto package = runtime.Open(manifest, "tenk", cache);
    if (!package) return state.SkipWithError("package did not open");
    runtime.ClearFrames();
    state.ResumeTiming();
    if (!runtime.Run(package->ClearUnusedCacheFilesAsync())) return state.SkipWithError("clean-up failed");
    state.PauseTiming();
    if (std::distance(fs::directory_iterator(cache / "bundles"), fs::directory_iterator()) != 10000)
      return state.SkipWithError("the cache does not hold the current files alone");
    state.counters["longest_frame_ms"] = runtime.LongestFrame() * 1000.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CleanCache10000OldFilesBeside10000Current)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
