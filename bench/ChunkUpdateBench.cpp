// bench_chunk_updates: what a content update sends when bundles are fetched by the chunks a device
// lacks, against the whole files, from Debian's nginx on loopback; `make bench-compare` runs it.
//
//   update-one-text-line            the demo's content, one line appended to I18N/en.txt
//   update-1MiB-changed-in-100MiB   one 1 MiB asset of a 100 MiB bundle replaced
//   update-1MiB-inserted-in-100MiB  a new 1 MiB asset whose place is in the middle of the bundle
//   install-compressible-64MiB      a first install of 64 MiB of text, JSON and raw texture data
//
// Content is generated from fixed seeds (the same bytes every run) and built by the content
// builder, so the bundles, packed files and indexes are what a studio's build would serve. Each
// case opens the package in host mode (our engine, web client and asset system), plans and runs
// the download, and prints what it took and, as the case's last line,
//   bytes <name> sent=<n> whole=<m> ratio=<sent/whole>
// where `sent` is the body bytes the download fetched (ranges of packed files, whole files, and
// the chunk indexes) and `whole` what the same update costs in whole files. An update's time is
// set against curl fetching the whole changed files from the same nginx. Main thread only.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "bench/support/AssetRuntime.h"
#include "bench/support/Nginx.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "shell/common/GameTools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1u << 20;

// [SECTION] Generated content

// Text in words from a small vocabulary, as game texts are.
std::string Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the", "castle", "archer", "gold", "wall", "march", "river", "siege", "banner",
                                       "horse", "tower", "keep", "gate", "field", "lord", "spear", "winter", "of"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += std::string(kWords[random() % 18]) + (random() % 11 == 0 ? ".\n" : " ");
  text.resize(size);
  return text;
}

// JSON records of a game table.
std::string Json(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string json = "{\"rows\": [";
  while (json.size() + 2 < size)
    json += "{\"id\": " + std::to_string(random() % 100000) + ", \"hp\": " + std::to_string(random() % 5000) +
            ", \"name\": \"unit" + std::to_string(random() % 900) + "\", \"speed\": " + std::to_string(random() % 40) + "},";
  json.resize(size - 2);
  return json + "]}";
}

// Raw RGBA pixels of a noisy gradient: uncompressed texture data.
std::string Texture(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string pixels(size, '\0');
  for (std::size_t i = 0; i < size; i += 4) {
    const std::size_t pixel = i / 4;
    pixels[i] = static_cast<char>((pixel % 512) / 2 + random() % 8);
    if (i + 1 < size) pixels[i + 1] = static_cast<char>((pixel / 512) % 256 + random() % 8);
    if (i + 2 < size) pixels[i + 2] = static_cast<char>(random() % 32);
    if (i + 3 < size) pixels[i + 3] = static_cast<char>(255);
  }
  return pixels;
}

// Random bytes: an asset that packs not at all (compressed audio, say).
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// An asset of kind `i % 4` (text, JSON, texture, noise).
std::string MixedAsset(std::size_t size, unsigned i) {
  switch (i % 4) {
    case 0: return Text(size, i);
    case 1: return Json(size, i);
    case 2: return Texture(size, i);
    default: return Noise(size, i);
  }
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A source folder of one bundle "data" holding every file.
void WriteRules(const fs::path& source) {
  Write(source / assets::kRulesFileName, R"({"package": "Pkg", "bundles": [{"name": "data", "include": ["*"]}]})");
}

// [SECTION] The run

struct Rig {
  fs::path scratch = bench::Scratch("bench-chunks");
  fs::path www = scratch / "www";
  std::optional<bench::Nginx> nginx;
  Rig() {
    fs::create_directories(www);
    nginx.emplace(scratch / "nginx", www);
    if (!nginx->Running()) throw std::runtime_error("nginx did not start (is Debian's nginx installed?)");
  }
};

// Builds `source` as `version` into the served folder of `name`.
assets::Manifest Build(const Rig& rig, const std::string& name, const fs::path& source, const std::string& version) {
  assets::BuildOptions options;
  options.sourceFolder = source;
  options.version = version;
  options.outputFolder = rig.www / name;
  options.signingKey = &bench::SigningKey();
  options.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
  auto built = assets::BuildPackage(options);
  if (!built) throw std::runtime_error(name + ": the content does not build: " + built.error());
  return built->manifest;
}

// What one download sent and took.
struct Downloaded {
  std::uint64_t sent = 0, whole = 0;
  double seconds = 0;
  std::vector<std::string> files;  // the bundles it fetched
};

// Opens package `package` from the served folder of `name` into `cache` and downloads what it lacks.
Downloaded Download(const Rig& rig, const std::string& name, const std::string& package, const fs::path& cache) {
  bench::AssetRuntime runtime(std::chrono::microseconds(500), bench::ManifestPublicKey());
  auto opened = runtime.OpenHosted(package, rig.nginx->Base(name), cache);
  if (!opened) throw std::runtime_error(name + ": the package does not open");
  const auto start = Clock::now();
  auto downloader = opened->CreateResourceDownloader(10, 3, 60);
  Downloaded result;
  for (const auto& bundle : opened->ActiveManifest()->bundles) {
    if (!fs::exists(cache / "bundles" / bundle.file)) {
      result.whole += bundle.size;
      result.files.push_back(bundle.file);
      result.sent += bundle.indexSize;  // fetched first, whatever the bundle then costs
    }
  }
  downloader->BeginDownload();
  if (!runtime.Run(downloader)) throw std::runtime_error(name + ": the download failed: " + downloader->Error());
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Every byte counted is one a range or whole answer brought: an answer of another length fails.
  result.sent += static_cast<std::uint64_t>(downloader->CurrentDownloadBytes());
  return result;
}

// curl fetching `files` of the served folder of `name` whole, to disk; seconds.
double CurlWhole(const Rig& rig, const std::string& name, const std::vector<std::string>& files) {
  const fs::path out = rig.scratch / "curl";
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> command = {"curl", "--silent", "--show-error", "--fail"};
  for (const auto& file : files)
    command.insert(command.end(), {"-o", (out / file).string(), rig.nginx->Base(name + "/" + file)});
  std::vector<char*> argv;
  for (auto& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start curl");
  int status = 0;
  ::waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  fs::remove_all(out);
  return seconds;
}

void Report(const std::string& name, const Downloaded& update, double curlSeconds) {
  if (curlSeconds >= 0) std::printf("time %s ours=%.3fs curl-whole=%.3fs\n", name.c_str(), update.seconds, curlSeconds);
  else std::printf("time %s ours=%.3fs\n", name.c_str(), update.seconds);
  std::printf("bytes %s sent=%llu whole=%llu ratio=%.4f\n", name.c_str(), static_cast<unsigned long long>(update.sent),
              static_cast<unsigned long long>(update.whole),
              update.whole ? static_cast<double>(update.sent) / static_cast<double>(update.whole) : 0.0);
  std::fflush(stdout);
}

// Builds version 1 of `source`, installs it, lets `change` edit the source, builds version 2 and
// measures its update.
template <class Change>
void MeasureUpdate(Rig& rig, const std::string& name, const fs::path& source, const std::string& package, Change change) {
  const fs::path cache = rig.scratch / (name + "-cache");
  Build(rig, name, source, "1");
  Download(rig, name, package, cache);
  change(source);
  Build(rig, name, source, "2");
  const Downloaded update = Download(rig, name, package, cache);
  Report(name, update, CurlWhole(rig, name, update.files));
  fs::remove_all(cache);
  fs::remove_all(rig.www / name);
}

// 100 assets of 1 MiB (every kind), named so that "m050b" sorts between the 50th and the 51st.
void WriteHundredMiB(const fs::path& source) {
  WriteRules(source);
  for (unsigned i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Data/m%03u.bytes", i);
    Write(source / name, MixedAsset(kMiB, i));
  }
}

}  // namespace

int main() {
  try {
    Rig rig;
    {
      const fs::path source = rig.scratch / "demo-source";
      fs::copy(SHELL_DEMO_SOURCE, source, fs::copy_options::recursive);
      MeasureUpdate(rig, "update-one-text-line", source, "DefaultPackage", [](const fs::path& folder) {
        std::ofstream(folder / "I18N/en.txt", std::ios::app) << "70000999=A line added.\n";
      });
    }
    {
      const fs::path source = rig.scratch / "changed-source";
      WriteHundredMiB(source);
      MeasureUpdate(rig, "update-1MiB-changed-in-100MiB", source, "Pkg",
                    [](const fs::path& folder) { Write(folder / "Data/m050.bytes", Noise(kMiB, 5000)); });
    }
    {
      const fs::path source = rig.scratch / "inserted-source";
      WriteHundredMiB(source);
      MeasureUpdate(rig, "update-1MiB-inserted-in-100MiB", source, "Pkg",
                    [](const fs::path& folder) { Write(folder / "Data/m050b.bytes", Noise(kMiB, 6000)); });
    }
    {
      const std::string name = "install-compressible-64MiB";
      const fs::path source = rig.scratch / "install-source";
      WriteRules(source);
      std::uint64_t raw = 0;
      for (unsigned i = 0; i < 64; ++i) {
        // Text, JSON and texture data in turn (no noise: the case is compressible content).
        const std::string bytes = i % 3 == 0 ? Text(kMiB, i) : i % 3 == 1 ? Json(kMiB, i) : Texture(kMiB, i);
        Write(source / ("Data/i" + std::to_string(100 + i) + ".bytes"), bytes);
        raw += bytes.size();
      }
      Build(rig, name, source, "1");
      const Downloaded install = Download(rig, name, "Pkg", rig.scratch / (name + "-cache"));
      Downloaded reported = install;
      reported.whole = raw;  // the raw bytes of the content, as the goal counts them
      Report(name, reported, CurlWhole(rig, name, install.files));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_chunk_updates: %s\n", e.what());
    bench::RemoveScratch();
    return 1;
  }
  bench::RemoveScratch();
  return 0;
}
