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
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Bundle.h"
#include "platform/assets/Manifest.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"
#include "shell/common/GameTools.h"
#include "shell/patch/AssetDecrypt.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// [SECTION] Scratch content and nginx

const crypto::Ed25519PrivateKey& SigningKey() {
  static const auto key = crypto::Ed25519PrivateKey::Generate();
  return key;
}

fs::path Scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "bench-assets-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return fs::path(pattern);
  }();
  return dir;
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a package "Pkg<tag>" of `count` random files of `size` bytes into www/<tag>/; returns the
// manifest.
assets::Manifest MakeServedPackage(const std::string& tag, int count, std::uint64_t size) {
  assets::Manifest manifest;
  manifest.package = "Pkg" + tag;
  manifest.version = "1";
  const fs::path folder = Scratch() / "www" / tag;
  std::mt19937_64 random(static_cast<unsigned>(count) * 7919u + static_cast<unsigned>(size));
  std::string bytes(std::min<std::uint64_t>(size, 1 << 20), '\0');
  for (int i = 0; i < count; ++i) {
    for (auto& c : bytes) c = static_cast<char>(random());
    crypto::Sha256 hasher;
    const fs::path temp = folder / "writing.tmp";
    fs::create_directories(folder);
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      for (std::uint64_t written = 0; written < size; written += bytes.size()) {
        const auto piece = std::min<std::uint64_t>(bytes.size(), size - written);
        out.write(bytes.data(), static_cast<std::streamsize>(piece));
        hasher.Update(crypto::AsBytes(std::string_view(bytes.data(), piece)));
      }
    }
    assets::BundleInfo info;
    info.name = "b" + std::to_string(i);
    info.sha256 = crypto::HexEncode(hasher.Finish());
    info.file = info.name + "_" + info.sha256 + ".bundle";
    info.size = size;
    fs::rename(temp, folder / info.file);
    manifest.bundles.push_back(std::move(info));
  }
  manifest.Index();
  WriteBytes(folder / assets::ManifestFileName(manifest.package, "1"), assets::SignManifest(manifest, SigningKey()));
  WriteBytes(folder / assets::VersionFileName(manifest.package), "1\n");
  return manifest;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  auto bytes = assets::ReadWholeFile(file);
  if (!bytes) throw std::runtime_error(bytes.error());
  return std::move(*bytes);
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class Nginx {
 public:
  Nginx() {
    const fs::path dir = Scratch() / "nginx";
    fs::create_directories(dir / "logs");
    _port = FreePort();
    std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
                                      << ";\nerror_log " << (dir / "logs/error.log").string()
                                      << " warn;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n sendfile on;\n"
                                      << " keepalive_requests 100000;\n client_body_temp_path " << (dir / "body").string()
                                      << ";\n proxy_temp_path " << (dir / "proxy").string() << ";\n fastcgi_temp_path "
                                      << (dir / "fastcgi").string() << ";\n uwsgi_temp_path " << (dir / "uwsgi").string()
                                      << ";\n scgi_temp_path " << (dir / "scgi").string() << ";\n server {\n  listen 127.0.0.1:"
                                      << _port << ";\n  root " << (Scratch() / "www").string() << ";\n }\n}\n";
    const std::string conf = (dir / "nginx.conf").string();
    const std::string prefix = dir.string() + "/";
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", conf.c_str(), nullptr};
    if (::posix_spawnp(&_pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _pid = 0;
    for (int i = 0; i < 500 && _pid; ++i) {  // up to 5 s for it to listen
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(_port));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _pid = 0;
  }
  ~Nginx() {
    if (_pid) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  bool Running() const { return _pid != 0; }
  std::string Base(const std::string& tag) const { return "http://127.0.0.1:" + std::to_string(_port) + "/" + tag; }

 private:
  pid_t _pid = 0;
  int _port = 0;
};

Nginx& Server() {
  static Nginx nginx;
  return nginx;
}

// [SECTION] Our side: an engine on the real clock, the web client and the asset system.

struct Runtime {
  engine::Engine engine;
  web::Client client{engine.MainQueue(), {.maxConcurrent = 0, .maxPerHost = 10}};
  double longestFrame = 0;
  Runtime() { assets::AssetSystem::Initialize({.manifestPublicKey = crypto::Base64Encode(SigningKey().PublicKey().Raw())}); }
  ~Runtime() { assets::AssetSystem::Destroy(); }

  // Steps frames (about 1 ms apart) until `op` is done, keeping the longest frame.
  template <class Op>
  bool Run(const Op& op) {
    while (!op->IsDone()) {
      const auto start = Clock::now();
      engine.Frame();
      longestFrame = std::max(longestFrame, std::chrono::duration<double>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return op->Status() == assets::OperationStatus::Succeed;
  }

  // Opens the package `manifest.package` in host mode over `cache`; nullptr on failure.
  std::shared_ptr<assets::Package> Open(const assets::Manifest& manifest, const std::string& tag, const fs::path& cache) {
    auto package = assets::AssetSystem::CreatePackage(manifest.package);
    auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters();
    builtin.rootDirectory = Scratch() / "no-builtin";
    auto cacheFs = assets::FileSystemParameters::CreateDefaultCacheFileSystemParameters(std::make_shared<assets::BaseUrlRemoteServices>(Server().Base(tag)));
    cacheFs.rootDirectory = cache;
    if (!Run(package->InitializeAsync(assets::InitializeParameters::Host(builtin, cacheFs)))) return nullptr;
    auto version = package->RequestPackageVersionAsync();
    if (!Run(version)) return nullptr;
    if (!Run(package->UpdatePackageManifestAsync(version->PackageVersion()))) return nullptr;
    return package;
  }
};

long ResidentKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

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
    const fs::path cache = Scratch() / "cache-many";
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
  const fs::path out = Scratch() / "curl-out";
  const fs::path config = Scratch() / "curl.config";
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
    const fs::path cache = Scratch() / ("cache-" + tag);
    fs::remove_all(cache);
    Runtime runtime;
    auto package = runtime.Open(manifest, tag, cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 600);
    runtime.longestFrame = 0;
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak resident set at the current size
    const long before = ResidentKiB("VmRSS:");
    state.ResumeTiming();
    downloader->BeginDownload();
    if (!runtime.Run(downloader)) return state.SkipWithError(downloader->Error().c_str());
    state.PauseTiming();
    state.counters["rss_growth_MiB"] = static_cast<double>(ResidentKiB("VmHWM:") - before) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(ResidentKiB("VmHWM:")) / 1024.0;
    state.counters["longest_frame_ms"] = runtime.longestFrame * 1000.0;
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

fs::path EncryptedBundle() {
  static const fs::path file = [] {
    assets::BundleWriter writer;
    std::mt19937_64 random(5);
    for (int i = 0; i < 64; ++i) {
      std::vector<std::uint8_t> payload((1 << 20) - 64);
      for (auto& b : payload) b = static_cast<std::uint8_t>(random());
      writer.Add("Data/part" + std::to_string(i), assets::AssetType::Text, std::move(payload));
    }
    const auto encrypted = GameTools::AssetBundleEncrypt(writer.Finish());
    const fs::path path = Scratch() / "encrypted.bundle";
    WriteBytes(path, std::string_view(reinterpret_cast<const char*>(encrypted.data()), encrypted.size()));
    return path;
  }();
  return file;
}

void BM_OpenEncrypted64MiB_AssetDecrypt(benchmark::State& state) {
  const auto file = EncryptedBundle();
  AssetDecrypt hook;
  for (auto _ : state) {
    auto result = hook.LoadAssetBundle({"big", file.string(), 0});
    if (!result.result) return state.SkipWithError("no bundle");
    benchmark::DoNotOptimize(result.result->FileSize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_OpenEncrypted64MiB_AssetDecrypt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The encrypted bundle as the built-in copy of an offline package, with a signed manifest.
fs::path EncryptedPackage() {
  static const fs::path folder = [] {
    const fs::path dir = Scratch() / "big-builtin";
    const auto bytes = ReadBytes(EncryptedBundle());
    assets::Manifest manifest;
    manifest.package = "PkgBig";
    manifest.version = "1";
    assets::BundleInfo info;
    info.name = "big";
    info.sha256 = crypto::HexEncode(crypto::Sha256Digest(bytes));
    info.file = "big_" + info.sha256 + ".bundle";
    info.size = bytes.size();
    info.encrypted = true;
    for (int i = 0; i < 64; ++i) {
      info.assets.push_back("Data/part" + std::to_string(i));
      manifest.assets.push_back({"Data/part" + std::to_string(i), assets::AssetType::Text, "big"});
    }
    manifest.bundles.push_back(info);
    manifest.Index();
    fs::create_directories(dir);
    fs::copy_file(EncryptedBundle(), dir / info.file, fs::copy_options::overwrite_existing);
    WriteBytes(dir / assets::ManifestFileName("PkgBig", "1"), assets::SignManifest(manifest, SigningKey()));
    WriteBytes(dir / assets::VersionFileName("PkgBig"), "1\n");
    return dir;
  }();
  return folder;
}

void BM_OpenEncrypted64MiB_PackageChecked(benchmark::State& state) {
  const auto folder = EncryptedPackage();
  for (auto _ : state) {
    state.PauseTiming();
    Runtime runtime;
    auto package = assets::AssetSystem::CreatePackage("PkgBig");
    auto hook = std::make_shared<AssetDecrypt>();
    auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(hook);
    builtin.rootDirectory = folder;
    runtime.Run(package->InitializeAsync(assets::InitializeParameters::Offline(builtin)));
    auto version = package->RequestPackageVersionAsync();
    runtime.Run(version);
    if (!runtime.Run(package->UpdatePackageManifestAsync(version->PackageVersion())))
      return state.SkipWithError("no manifest");
    state.ResumeTiming();
    auto handle = package->LoadAssetSync<assets::TextAsset>("Data/part7");
    if (handle.Status() != assets::OperationStatus::Succeed) return state.SkipWithError(handle.LastError().c_str());
    benchmark::DoNotOptimize(handle.AssetObject());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(EncryptedBundle())));
}
BENCHMARK(BM_OpenEncrypted64MiB_PackageChecked)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The check alone: the stored bytes through SHA-256.
void BM_Sha256Of64MiB(benchmark::State& state) {
  const auto bytes = ReadBytes(EncryptedBundle());
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Sha256Digest(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256Of64MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenEncrypted64MiB_OpensslEnc(benchmark::State& state) {
  const auto file = EncryptedBundle();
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
  const fs::path cache = Scratch() / "cache-tenk";
  if (!fs::exists(cache / "bundles")) {
    fs::create_directories(cache / "bundles");
    for (const auto& b : manifest.bundles) fs::copy_file(Scratch() / "www/tenk" / b.file, cache / "bundles" / b.file);
  }
  for (auto _ : state) {
    Runtime runtime;
    auto package = runtime.Open(manifest, "tenk", cache);
    if (!package) return state.SkipWithError("package did not open");
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    if (downloader->TotalDownloadCount() != 0) return state.SkipWithError("cache not full");
    state.PauseTiming();
    state.counters["longest_frame_ms"] = runtime.longestFrame * 1000.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPackage10000FilesFullCache)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CleanCache10000OldFilesBeside10000Current(benchmark::State& state) {
  static const auto manifest = MakeServedPackage("tenk", 10000, 64);
  if (!Server().Running()) return state.SkipWithError("nginx did not start");
  const fs::path cache = Scratch() / "cache-tenk-clean";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    fs::create_directories(cache / "bundles");
    for (const auto& b : manifest.bundles) fs::copy_file(Scratch() / "www/tenk" / b.file, cache / "bundles" / b.file);
    for (int i = 0; i < 10000; ++i)
      WriteBytes(cache / "bundles" / ("old" + std::to_string(i) + ".bundle"), "an older version");
    Runtime runtime;
    auto package = runtime.Open(manifest, "tenk", cache);
    if (!package) return state.SkipWithError("package did not open");
    runtime.longestFrame = 0;
    state.ResumeTiming();
    if (!runtime.Run(package->ClearUnusedCacheFilesAsync())) return state.SkipWithError("clean-up failed");
    state.PauseTiming();
    if (std::distance(fs::directory_iterator(cache / "bundles"), fs::directory_iterator()) != 10000)
      return state.SkipWithError("the cache does not hold the current files alone");
    state.counters["longest_frame_ms"] = runtime.longestFrame * 1000.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CleanCache10000OldFilesBeside10000Current)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
  return 0;
}
