// bench_compare: our code beside the public tools, each comparison run as interleaved pairs in one
// run (ours, reference, ours, reference, ...) so that the machine's load touches both sides alike:
//
//   download-200x1MiB  our downloader fetching 200 files of 1 MiB of a package from nginx into an
//                      empty cache (every check included: size, SHA-256, flush, rename), against
//                      `curl --parallel --parallel-max 10` fetching the same files to disk;
//   download-1GiB      the same for one file of 1 GiB (our hashing included), against curl of the
//                      file to disk (no hashing);
//   bundle-open-64MiB  opening a 64 MiB DES-encrypted bundle the way the game does, through a
//                      package whose file system decrypts with AssetDecrypt: the synchronous load
//                      of every entry (the file's check, its decryption, the bundle's opening),
//                      against `openssl enc -d -des-cbc` of the same file to a file;
//   startup-own-cost   this program as the launcher, unpaced, from its spawn to its entering the
//                      main scene of an installation with nothing to download (its exit is no
//                      part of the start), minus the prescribed waits, against the bare start of
//                      this same program (spawn, loading of its libraries, exit);
//   package-open-100k  opening a package of 100 000 files with a full cache (asset system,
//                      initialise, version, manifest, a downloader of what is missing: nothing)
//                      against `find CACHE -printf '%s %p\n'` listing the cache.
//
// Each run of either side is a fresh process: a tool, or this program as our side of one run
// (`--ours`), which sets up untimed and times the work alone; a tool's time runs from its fork to
// its exit (its own start included). Beside each time stands the peak resident set of that
// process. Each comparison runs one unrecorded warm-up pair and then --pairs pairs (5). It prints
// the machine's cores, each pair's times, and last one line per comparison:
//   compare <name> ratio min=<x> median=<y> max=<z>
// where each ratio is ours ÷ reference of one pair. A comparison that cannot run prints
// "compare <name> failed: <why>" there instead, and the program exits with 1.
//
// nginx (Debian's) serves on 127.0.0.1 from the scratch folder, which holds at most about 2.5 GiB
// at once (each comparison's files are removed after it) and is removed at the end, on failure
// and on Ctrl-C. The engine runs on the real clock, frames 1 ms apart.
//
// Run: make bench-compare (builds this program), or build/bench/bench_compare [--pairs N]
// [--only NAME[,NAME...]].
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/launcher/LauncherOptions.h"
#include "bench/support/AssetRuntime.h"
#include "bench/support/LaunchInstallation.h"
#include "bench/support/Nginx.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "platform/assets/Objects.h"
#include "platform/crypto/Crypto.h"
#include "shell/common/GameTools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The first argument that makes this program exit at once: the bare start of startup-own-cost.
constexpr const char* kBareStartArgument = "--bare-start";

std::string Format(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// [SECTION] Measuring one side

// One run of one side: its real time, and the peak resident set of its process (-1 when unknown).
struct Measured {
  double seconds = 0;
  double peakMiB = -1;
  double forkClock = 0;  // when bench_run_tool forked it, in seconds of the monotonic clock
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

std::string SelfProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// Spawns `command` (standard output to /dev/null, with `quiet` standard error too) and waits for
// it; throws, naming it `what` (else its program), when it cannot start or exits with another code
// than 0.
void Spawn(const std::vector<std::string>& command, bool quiet = false, std::string what = {}) {
  if (what.empty()) what = command[0];
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + what + ": " + std::strerror(spawned));
  bench::StopOnSignal(child);  // Ctrl-C stops it before the scratch folder goes
  int status = 0;
  ::waitpid(child, &status, 0);
  bench::ForgetOnSignal(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed (its reason is above)");
}

// Reads a result line "<seconds> <peak KiB> <exit code> [<fork time>]" (bench_run_tool's has the
// fork time, our side's own lines not); throws when the code is not 0.
Measured ReadResult(const fs::path& file, const std::string& what) {
  std::ifstream in(file);
  double seconds = 0, forkClock = 0;
  long peakKiB = 0;
  int code = -1;
  Require(static_cast<bool>(in >> seconds >> peakKiB >> code), what + " gave no result");
  in >> forkClock;
  Require(code == 0, what + " failed (exit code " + std::to_string(code) + ")");
  return {seconds, static_cast<double>(peakKiB) / 1024.0, forkClock};
}

// Runs a program to its exit through bench_run_tool: the time from its fork to its exit, and its
// own peak resident set (see RunTool.cpp for why not straight from here).
Measured RunTool(const fs::path& scratch, const std::vector<std::string>& command, bool quiet = false) {
  const fs::path result = scratch / "tool.result";
  fs::remove(result);
  std::vector<std::string> wrapped = {(fs::path(SelfProgram()).parent_path() / "bench_run_tool").string()};
  if (quiet) wrapped.push_back("--quiet");
  wrapped.push_back(result.string());
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  Spawn(wrapped);
  return ReadResult(result, command[0]);
}

std::size_t FilesIn(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// [SECTION] Our side, each run in a fresh process
//
// Each run of our side is a process of this program of its own (`--ours RESULT SIDE KEY
// ARGUMENT...`, KEY the manifest public key of the content this process wrote),
// as each run of a tool is, so no run inherits another's heap, caches or threads, and the peak
// resident set is that run's. The process sets up untimed (an engine, the asset system, an opened
// package), times the work alone, and writes "<seconds> <peak KiB> 0" to RESULT.

constexpr const char* kOursArgument = "--ours";

// Our downloader: package `package` served at `base`, into the empty cache `cache`, `count` files.
double OursDownload(const std::string& key, const std::vector<std::string>& arguments) {
  const std::string& base = arguments.at(0);
  const std::string& packageName = arguments.at(1);
  const fs::path cache = arguments.at(2);
  const auto count = std::stoi(arguments.at(3));
  bench::AssetRuntime runtime(std::chrono::milliseconds(1), key);
  auto package = runtime.OpenHosted(packageName, base, cache);
  Require(package != nullptr, "our package did not open");
  auto downloader = package->CreateResourceDownloader(10, 3, 600);
  Require(downloader->TotalDownloadCount() == count, "the cache was not empty");
  const auto start = Clock::now();
  downloader->BeginDownload();
  Require(runtime.Run(downloader), "our download failed: " + downloader->Error());
  const double seconds = Since(start);
  Require(FilesIn(cache / "bundles") == static_cast<std::size_t>(count), "our cache lacks files after the download");
  return seconds;
}

// The synchronous load of every entry of the encrypted bundle of the offline package in `builtin`.
double OursBundleOpen(const std::string& key, const std::vector<std::string>& arguments) {
  bench::AssetRuntime runtime(std::chrono::milliseconds(1), key);
  auto package = runtime.OpenOffline("PkgBig", arguments.at(0));
  Require(package != nullptr, "our package did not open");
  std::vector<assets::AssetHandle> handles;
  const auto start = Clock::now();
  for (int i = 0; i < bench::kEncryptedEntries; ++i) {
    handles.push_back(package->LoadAssetSync<assets::TextAsset>(bench::EncryptedEntry(i)));
    Require(handles.back().Status() == assets::OperationStatus::Succeed, "our load failed: " + handles.back().LastError());
  }
  const double seconds = Since(start);
  for (const auto& handle : handles)
    Require(handle.GetAssetObject<assets::TextAsset>()->bytes().size() == (1u << 20) - 64, "an entry has the wrong size");
  return seconds;
}

// Opening package `package` served at `base` over the full cache `cache`, asset system included.
double OursPackageOpen(const std::string& key, const std::vector<std::string>& arguments) {
  const std::string& base = arguments.at(0);
  const std::string& packageName = arguments.at(1);
  const fs::path cache = arguments.at(2);
  const auto start = Clock::now();
  bench::AssetRuntime runtime(std::chrono::milliseconds(1), key);
  auto package = runtime.OpenHosted(packageName, base, cache);
  Require(package != nullptr, "our package did not open");
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  Require(downloader->TotalDownloadCount() == 0, "the cache is not full");
  downloader->BeginDownload();
  Require(runtime.Run(downloader), "the empty download failed");
  return Since(start);
}

// The child's side: runs SIDE and writes its result. Exit code 1 (and the reason on standard
// error) when it fails.
int RunOursChild(int argc, char** argv) {
  if (argc < 5) return 2;
  const fs::path result = argv[2];
  const std::string side = argv[3];
  const std::string key = argv[4];
  const std::vector<std::string> arguments(argv + 5, argv + argc);
  try {
    double seconds = 0;
    if (side == "download")
      seconds = OursDownload(key, arguments);
    else if (side == "bundle-open")
      seconds = OursBundleOpen(key, arguments);
    else if (side == "package-open")
      seconds = OursPackageOpen(key, arguments);
    else
      throw std::runtime_error("no side " + side);
    std::ofstream(result) << Format(seconds, 9) << " " << bench::ResidentKiB("VmHWM:") << " 0\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "bench_compare: " << error.what() << "\n";
    return 1;
  }
}

// Runs our side `side` in a fresh process of this program.
Measured RunOurs(const fs::path& scratch, const std::string& side, const std::vector<std::string>& arguments) {
  const fs::path result = scratch / "ours.result";
  fs::remove(result);
  std::vector<std::string> command = {SelfProgram(), kOursArgument, result.string(), side, bench::ManifestPublicKey()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Spawn(command, false, "our side (" + side + ")");
  return ReadResult(result, "our " + side);
}

// [SECTION] Comparisons

// One comparison: what each side is, and one run of each. Set-up and clean-up around a run (an
// emptied cache, a removed output) happen inside the side's function but outside its timing.
struct Comparison {
  std::string name;
  std::string ours;       // what our side runs
  std::string reference;  // what the reference side runs
  std::function<Measured()> runOurs;
  std::function<Measured()> runReference;
};

// What every comparison of a run shares: the scratch folder and nginx.
struct Rig {
  fs::path scratch = bench::Scratch("bench-compare");
  fs::path www = scratch / "www";
  std::optional<bench::Nginx> nginx;

  bench::Nginx& Server() {
    if (!nginx) {
      fs::create_directories(www);
      nginx.emplace(scratch / "nginx", www);
    }
    Require(nginx->Running(), "nginx did not start (is Debian's nginx installed? see scripts/install-deps.sh)");
    return *nginx;
  }
};

// Our downloader into an emptied cache, removed afterwards.
Measured DownloadOurs(Rig& rig, const assets::Manifest& manifest, const std::string& tag) {
  const fs::path cache = rig.scratch / ("cache-" + tag);
  fs::remove_all(cache);
  const Measured measured =
      RunOurs(rig.scratch, "download", {rig.Server().Base(tag), manifest.package, cache.string(), std::to_string(manifest.bundles.size())});
  fs::remove_all(cache);
  return measured;
}

// curl fetching every file of `manifest` into an emptied folder, `parallel` transfers at once.
Measured DownloadCurl(Rig& rig, const assets::Manifest& manifest, const std::string& tag, bool parallel) {
  const fs::path out = rig.scratch / ("curl-" + tag);
  fs::remove_all(out);
  fs::create_directories(out);
  const fs::path config = rig.scratch / ("curl-" + tag + ".config");
  {
    std::ofstream c(config);
    for (const auto& b : manifest.bundles)
      c << "url = \"" << rig.Server().Base(tag) << "/" << b.file << "\"\noutput = \"" << (out / b.file).string() << "\"\n";
  }
  std::vector<std::string> command = {"curl", "--silent", "--show-error", "--no-progress-meter", "--fail"};
  if (parallel) command.insert(command.end(), {"--parallel", "--parallel-max", "10"});
  command.insert(command.end(), {"--config", config.string()});
  const Measured measured = RunTool(rig.scratch, command);
  Require(FilesIn(out) == manifest.bundles.size(), "curl's folder lacks files");
  fs::remove_all(out);
  return measured;
}

// A comparison of our downloader with curl over package "Pkg<tag>" of `count` files of `size`.
Comparison Download(Rig& rig, std::string name, std::string tag, int count, std::uint64_t size, std::string ours,
                    std::string reference) {
  auto manifest = std::make_shared<assets::Manifest>();
  auto made = [&rig, manifest, tag, count, size] {
    if (manifest->bundles.empty()) *manifest = bench::MakePackage(tag, count, size, rig.www / tag, rig.www / tag);
  };
  return {std::move(name), std::move(ours), std::move(reference),
          [&rig, manifest, made, tag] {
            made();
            return DownloadOurs(rig, *manifest, tag);
          },
          [&rig, manifest, made, tag, count] {
            made();
            return DownloadCurl(rig, *manifest, tag, count > 1);
          }};
}

Comparison Download200(Rig& rig) {
  return Download(rig, "download-200x1MiB", "many", 200, 1 << 20,
                  "our downloader, 200 x 1 MiB into an empty cache (size, SHA-256, flush, rename), 10 at once",
                  "curl --parallel --parallel-max 10 of the same files to disk");
}

Comparison Download1GiB(Rig& rig) {
  return Download(rig, "download-1GiB", "huge", 1, 1ull << 30,
                  "our downloader, one 1 GiB file into an empty cache (SHA-256 check included)",
                  "curl of the same file to disk (no hashing)");
}

Comparison BundleOpen(Rig& rig) {
  const fs::path bundle = rig.scratch / "encrypted.bundle";
  const fs::path builtin = rig.scratch / "big-builtin";
  auto made = [bundle, builtin] {
    if (fs::exists(builtin)) return;
    bench::MakeEncryptedBundle(bundle);
    bench::MakeEncryptedPackage(builtin, bundle);
  };
  return {"bundle-open-64MiB",
          "the package's synchronous load of every entry of a 64 MiB encrypted bundle (check, AssetDecrypt, open)",
          "openssl enc -d -des-cbc -provider legacy -provider default of the same file to a file",
          [&rig, made, builtin] {
            made();
            return RunOurs(rig.scratch, "bundle-open", {builtin.string()});
          },
          [&rig, made, bundle] {
            made();
            const auto hex = [](const std::string& text) { return crypto::HexEncode(crypto::AsBytes(text)); };
            const fs::path out = rig.scratch / "openssl.out";
            const Measured measured =
                RunTool(rig.scratch, {"openssl", "enc", "-d", "-des-cbc", "-provider", "legacy", "-provider", "default", "-K",
                                      hex(GameTools::key()), "-iv", hex(GameTools::iv()), "-in", bundle.string(), "-out", out.string()});
            fs::remove(out);
            return measured;
          }};
}

Comparison StartupCost(Rig& rig) {
  auto installation = std::make_shared<std::unique_ptr<bench::LaunchInstallation>>();
  auto installed = [&rig, installation]() -> bench::LaunchInstallation& {
    if (!*installation) {
      const fs::path folder = rig.scratch / "launch";
      fs::create_directories(folder);
      *installation = std::make_unique<bench::LaunchInstallation>(folder, SelfProgram(),
                                                                   std::vector<std::string>{bench::kUnpacedLaunchArgument});
    }
    return **installation;
  };
  return {"startup-own-cost",
          "this program as the launcher, unpaced, from its spawn to its entering the main scene (its exit "
          "left out), minus the prescribed " +
              Format(bench::kPrescribedWaitSeconds) + " s of waits",
          "the bare start of the same program (spawn, its libraries, exit)",
          [&rig, installed] {
            std::vector<std::string> command = {SelfProgram(), bench::kUnpacedLaunchArgument};
            for (auto& argument : installed().Arguments()) command.push_back(argument);
            // The start ends where the main scene is entered: the launcher writes that moment on
            // the monotonic clock, and what it does after (its exit) is no part of the start.
            const fs::path entered = rig.scratch / "main-entered";
            fs::remove(entered);
            ::setenv(bench::kMainSceneClockVariable, entered.c_str(), 1);
            Measured measured = RunTool(rig.scratch, command, true);
            ::unsetenv(bench::kMainSceneClockVariable);
            double enteredClock = 0;
            Require(static_cast<bool>(std::ifstream(entered) >> enteredClock), "the launcher did not enter the main scene");
            measured.seconds = enteredClock - measured.forkClock - bench::kPrescribedWaitSeconds;
            return measured;
          },
          [&rig, installed] {
            installed();
            return RunTool(rig.scratch, {SelfProgram(), kBareStartArgument});
          }};
}

Comparison PackageOpen(Rig& rig) {
  auto manifest = std::make_shared<assets::Manifest>();
  const fs::path cache = rig.scratch / "cache-100k";
  auto made = [&rig, manifest, cache] {
    // The files go straight into the cache; the server holds the version and manifest alone.
    if (manifest->bundles.empty()) *manifest = bench::MakePackage("hundredk", 100000, 64, cache / "bundles", rig.www / "hundredk");
  };
  return {"package-open-100k",
          "opening a package of 100 000 files with a full cache (asset system, initialise, version, manifest, downloader of nothing)",
          "find CACHE -printf '%s %p\\n' > /dev/null",
          [&rig, manifest, made, cache] {
            made();
            return RunOurs(rig.scratch, "package-open", {rig.Server().Base("hundredk"), manifest->package, cache.string()});
          },
          [&rig, made, cache] {
            made();
            return RunTool(rig.scratch, {"find", cache.string(), "-printf", "%s %p\\n"});
          }};
}

// [SECTION] Running and reporting

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string Describe(const Measured& measured) {
  std::string text = Format(measured.seconds * 1000, 1) + " ms";
  if (measured.peakMiB >= 0) text += " (" + Format(measured.peakMiB, 0) + " MiB)";
  return text;
}

// Runs one comparison: a warm-up pair, then `pairs` pairs; returns its summary line.
std::string RunComparison(const Comparison& comparison, int pairs) {
  std::cout << "\n" << comparison.name << "\n  ours:      " << comparison.ours << "\n  reference: " << comparison.reference << "\n"
            << std::flush;
  try {
    const Measured warmOurs = comparison.runOurs();
    const Measured warmReference = comparison.runReference();
    std::cout << "  warm-up  ours " << Describe(warmOurs) << "  reference " << Describe(warmReference) << "\n" << std::flush;
    std::vector<double> ratios;
    for (int pair = 1; pair <= pairs; ++pair) {
      const Measured ours = comparison.runOurs();
      const Measured reference = comparison.runReference();
      ratios.push_back(ours.seconds / reference.seconds);
      std::cout << "  pair " << pair << "   ours " << Describe(ours) << "  reference " << Describe(reference) << "  ratio "
                << Format(ratios.back()) << "\n"
                << std::flush;
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    return "compare " + comparison.name + " ratio min=" + Format(ratios.front()) + " median=" + Format(median) +
           " max=" + Format(ratios.back());
  } catch (const std::exception& error) {
    std::cout << "  failed: " << error.what() << "\n" << std::flush;
    return "compare " + comparison.name + " failed: " + error.what();
  }
}

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--pairs N] [--only NAME[,NAME...]]\n"
            << "  NAME: download-200x1MiB, download-1GiB, bundle-open-64MiB, startup-own-cost, package-open-100k\n";
  return 2;
}

int Compare(int argc, char** argv) {
  int pairs = 5;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--pairs" && i + 1 < argc) {
      pairs = std::atoi(argv[++i]);
      if (pairs < 1) return Usage(argv[0]);
    } else if (argument == "--only" && i + 1 < argc) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) only.push_back(name);
    } else {
      return Usage(argv[0]);
    }
  }
  Rig rig;
  // Each comparison's content is made on its first run and removed after it, so the scratch
  // folder never holds the large files of two comparisons at once.
  const std::vector<std::pair<std::function<Comparison(Rig&)>, std::vector<fs::path>>> all = {
      {Download200, {rig.www / "many"}},
      {Download1GiB, {rig.www / "huge"}},
      {BundleOpen, {rig.scratch / "encrypted.bundle", rig.scratch / "big-builtin"}},
      {StartupCost, {rig.scratch / "launch"}},
      {PackageOpen, {rig.scratch / "cache-100k", rig.www / "hundredk"}},
  };
  for (const auto& name : only)
    if (std::none_of(all.begin(), all.end(), [&](const auto& entry) { return entry.first(rig).name == name; })) return Usage(argv[0]);
  std::cout << "bench-compare: " << ::sysconf(_SC_NPROCESSORS_ONLN) << " cores online, " << UsableCores()
            << " usable by this run; load average " << LoadAverage() << "; " << pairs
            << " pairs per comparison (ours, reference), after one warm-up pair; scratch " << rig.scratch.string() << "\n";
  std::vector<std::string> summary;
  bool failed = false;
  for (const auto& [make, leftovers] : all) {
    {
      const Comparison comparison = make(rig);
      if (!only.empty() && std::find(only.begin(), only.end(), comparison.name) == only.end()) continue;
      summary.push_back(RunComparison(comparison, pairs));
      failed = failed || summary.back().find(" failed: ") != std::string::npos;
    }
    for (const auto& path : leftovers) fs::remove_all(path);
  }
  std::cout << "\n";
  for (const auto& line : summary) std::cout << line << "\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kBareStartArgument) == 0) return 0;
  if (argc > 1 && std::strcmp(argv[1], bench::kUnpacedLaunchArgument) == 0) return bench::RunUnpacedLauncher(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], kOursArgument) == 0) return RunOursChild(argc, argv);
  try {
    const int code = Compare(argc, argv);
    bench::RemoveScratch();
    return code;
  } catch (const std::exception& error) {
    std::cerr << "bench_compare: " << error.what() << "\n";
    bench::RemoveScratch();
    return 1;
  }
}
