// bench_compare: the product as players run it beside the public tools, each comparison run as
// interleaved pairs in one run (ours, reference, ours, reference, ...) so that the machine's load
// touches both sides alike. Both sides are whole processes, timed from their fork to their exit,
// each with its own peak resident set (wait4's ru_maxrss, through bench_run_tool):
//
//   start-200x1MiB, start-10kx64B, start-1GiB
//       the launcher (shell-launcher --headless --until main, 60 frames a second) with a fresh
//       data folder against nginx: the configuration answers as files, analytics answered, and
//       the demo content with 200 files of 1 MiB, 10 000 of 64 bytes or one of 1 GiB beside it;
//       against `curl --parallel --parallel-max 10` of exactly the files the launcher fetched
//       (from its warm-up start's trace), then `sha256sum -c` of them, from the same nginx;
//   start-cached
//       the same launcher with everything cached (the demo content), against the bare start of
//       the same binary (--version);
//   start-cached-rtt300
//       the same with 300 ms of round trip added on loopback (a delaying proxy in front of nginx:
//       support/DelayProxy.h), against 3 round trips (900 ms);
//   bundle-open-64MiB-1core, bundle-open-64MiB-4cores
//       bench_open loading every entry of a 64 MiB DES-encrypted bundle as the game does, against
//       one `openssl enc -d` of the same file to /dev/null, both under taskset on the same cores;
//   package-open-100k
//       bench_open opening a package of 100 000 files over its full cache, against `find` listing
//       the cache's names (no stat).
//
// A start's ratio is (ours - the waits the start prescribes) / reference: the waits are read from
// the code that prescribes them (support/PrescribedWaits.h) and the content update's passes from
// the warm-up start's trace, and printed with each start comparison. Each comparison runs one
// unrecorded warm-up pair, then --pairs pairs (5), and prints last one line
//   compare <name> ratio min=<x> median=<y> max=<z>
// or "compare <name> failed: <why>" (the program then exits with 1). `--only start-bare` (not in
// the default run) prints the launcher's bare start and the moment of its first frame after spawn.
//
// nginx (Debian's) serves on 127.0.0.1 from the scratch folder, which holds at most about 3 GiB at
// once (each comparison's files are removed after it) and is removed at the end, on failure and on
// Ctrl-C.
//
// Run: make bench-compare, or build/bench/bench_compare [--pairs N] [--only NAME[,NAME...]]
// [--launcher PROGRAM] (any launcher binary, to measure another build with the same harness).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/DelayProxy.h"
#include "bench/support/Nginx.h"
#include "bench/support/PrescribedWaits.h"
#include "bench/support/Processes.h"
#include "bench/support/Scratch.h"
#include "bench/support/ServedPackages.h"
#include "bench/support/StartSite.h"
#include "platform/crypto/Crypto.h"
#include "shell/common/GameTools.h"

namespace {

namespace fs = std::filesystem;
using bench::Measured;

constexpr auto kRoundTrip = std::chrono::milliseconds(300);
constexpr int kRoundTrips = 3;  // what a cached start on a slow link is compared with

std::string Format(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

std::string Beside(const std::string& program) { return (bench::SelfProgram().parent_path() / program).string(); }

// [SECTION] The rig

// What every comparison of a run shares: the scratch folder, nginx serving the start's site, the
// launcher under test and the waits its starts prescribe.
struct Rig {
  fs::path scratch = bench::Scratch("bench-compare");
  fs::path www = scratch / "www";
  bench::StartSite site{www, scratch / "builtin"};
  std::optional<bench::Nginx> nginx;
  std::string launcher;
  bench::PrescribedWaits waits = bench::PrescribedWaits::FromSources();

  bench::Nginx& Server() {
    if (!nginx) nginx.emplace(scratch / "nginx", www, bench::StartSite::NginxLocations());
    Require(nginx->Running(), "nginx did not start (is Debian's nginx installed? see scripts/install-deps.sh)");
    return *nginx;
  }
  std::string Front() { return Server().Base(""); }

  // A folder a run left (a data folder, curl's output) of many files is moved aside, not
  // deleted, and the moved folders go when the comparison ends. Deleting thousands of files just
  // before the next run slows that run's file creations on some file systems (the inode allocator
  // walks past the freed ones), which would charge one side for the clean-up of a run before it.
  // A folder of few files (the 1 GiB one) is deleted at once, so the scratch folder stays small.
  void Retire(const fs::path& folder, std::size_t files) {
    constexpr std::size_t kManyFiles = 1000;
    if (!fs::exists(folder)) return;
    if (files < kManyFiles) {
      fs::remove_all(folder);
      return;
    }
    fs::create_directories(retired);
    fs::rename(folder, retired / std::to_string(retiredCount++));
  }
  void ClearRetired() { fs::remove_all(retired); }

 private:
  fs::path retired = scratch / "retired";
  int retiredCount = 0;
};

// One comparison: what each side is, and one run of each. Set-up and clean-up around a run (an
// emptied data folder, a removed output) happen inside the side's function but outside its
// timing. `prescribed`, when set, gives the seconds subtracted from our side and how they add up;
// it is asked after the warm-up pair.
struct Comparison {
  std::string name;
  std::string ours;
  std::string reference;
  std::function<Measured()> runOurs;
  std::function<Measured()> runReference;
  std::function<std::pair<double, std::string>()> prescribed;
};

// [SECTION] Starts

// A launcher start as a case runs it: its folder (settings, device, data, trace) and front.
struct Start {
  Start(Rig& r, fs::path f, bool emptied) : rig(r), folder(std::move(f)), fresh(emptied) {}

  Rig& rig;
  fs::path folder;
  std::string front;  // set by the case before its first start
  bool fresh;         // the data folder is emptied before each start
  bool traced = false;
  int passes = 0;                                // the content update's, counted in the trace
  std::vector<bench::StartSite::Fetched> fetched;  // the files it fetched, read from the trace

  fs::path Trace() const { return folder / "trace.jsonl"; }

  // One start; the first one writes the trace that the passes and the fetched files come from.
  Measured Run() {
    if (fresh) rig.Retire(folder / "data", fetched.size());
    const bool trace = !traced;
    if (trace) fs::remove(Trace());
    std::vector<std::string> command = {rig.launcher};
    for (auto& argument : rig.site.LauncherArguments(folder, front, trace ? Trace() : fs::path())) command.push_back(argument);
    const Measured measured = bench::RunTool(rig.scratch, command, true);
    if (trace) {
      passes = bench::ContentUpdatePasses(Trace());
      Require(passes > 0, "the start ran no content update (see " + Trace().string() + ")");
      fetched = rig.site.FetchedFiles(Trace());
      traced = true;
    }
    return measured;
  }
  std::pair<double, std::string> Waits() const { return {rig.waits.Seconds(passes), rig.waits.Describe(passes)}; }
};

// curl of every file the traced start fetched, 10 at once, then sha256sum -c of them.
Measured CurlAndCheck(Rig& rig, const Start& start) {
  const fs::path out = rig.scratch / "curl-out";
  rig.Retire(out, start.fetched.size());
  fs::create_directories(out);
  const fs::path config = rig.scratch / "curl.config";
  const fs::path sums = rig.scratch / "curl.sha256";
  {
    std::ofstream c(config), s(sums);
    int i = 0;
    for (const auto& file : start.fetched) {
      const fs::path to = out / std::to_string(i++);
      c << "url = \"" << file.url << "\"\noutput = \"" << to.string() << "\"\n";
      s << file.sha256 << "  " << to.string() << "\n";
    }
  }
  const Measured measured = bench::RunTool(rig.scratch, {"sh", "-c",
                                                         "curl --silent --show-error --no-progress-meter --fail --parallel "
                                                         "--parallel-max 10 --config \"$1\" && sha256sum --quiet -c \"$2\"",
                                                         "sh", config.string(), sums.string()});
  rig.Retire(out, start.fetched.size());
  return measured;
}

Comparison FirstStart(Rig& rig, std::string name, int count, std::uint64_t size, const std::string& content) {
  auto start = std::make_shared<Start>(rig, rig.scratch / name, true);
  auto ready = [&rig, start, count, size] {
    if (!start->front.empty()) return;
    rig.site.MakeContent(count, size);
    start->front = rig.Front();
    rig.site.PointAt(start->front);
  };
  return {std::move(name),
          "shell-launcher --headless --until main, 60 frames a second, fresh data folder, the demo content and " + content +
              " from nginx",
          "curl --parallel --parallel-max 10 of exactly the files the launcher fetched, then sha256sum -c of them",
          [start, ready] {
            ready();
            return start->Run();
          },
          [&rig, start] { return CurlAndCheck(rig, *start); },
          [start] { return start->Waits(); }};
}

Comparison Start200(Rig& rig) { return FirstStart(rig, "start-200x1MiB", 200, 1 << 20, "200 files of 1 MiB"); }
Comparison Start10k(Rig& rig) { return FirstStart(rig, "start-10kx64B", 10000, 64, "10 000 files of 64 bytes"); }
Comparison Start1GiB(Rig& rig) { return FirstStart(rig, "start-1GiB", 1, 1ull << 30, "one file of 1 GiB"); }

// A start with everything cached, through the front that `front` gives (asked once, at the first
// run). The installing start that fills the cache comes first and is untimed.
Comparison Cached(Rig& rig, std::string name, std::string ours, std::function<std::string()> front, std::string reference,
                  std::function<Measured()> runReference) {
  auto start = std::make_shared<Start>(rig, rig.scratch / name, false);
  auto ready = [&rig, start, front = std::move(front)] {
    if (rig.site.Content().bundles.empty()) rig.site.MakeContent(0, 0);
    if (start->front.empty()) {
      start->front = front();
      rig.site.PointAt(start->front);
      start->traced = true;  // the installing start is not the one whose passes count
      start->Run();
      start->traced = false;
    }
    rig.site.PointAt(start->front);
  };
  return {std::move(name),
          std::move(ours),
          std::move(reference),
          [start, ready] {
            ready();
            return start->Run();
          },
          std::move(runReference),
          [start] { return start->Waits(); }};
}

Comparison StartCached(Rig& rig) {
  return Cached(
      rig, "start-cached", "shell-launcher --headless --until main, 60 frames a second, everything cached (the demo content)",
      [&rig] { return rig.Front(); }, "the bare start of the same binary (--version)",
      [&rig] {
        return bench::RunTool(rig.scratch, {rig.launcher, "--version"});
      });
}

Comparison StartCachedRtt(Rig& rig) {
  auto proxy = std::make_shared<std::unique_ptr<bench::DelayProxy>>();
  return Cached(
      rig, "start-cached-rtt300",
      "the same cached start through a proxy that adds " + std::to_string(kRoundTrip.count()) + " ms of round trip on loopback",
      [&rig, proxy] {
        *proxy = std::make_unique<bench::DelayProxy>(rig.Server().Port(), kRoundTrip);
        return (*proxy)->Base("");
      },
      std::to_string(kRoundTrips) + " round trips (" + std::to_string(kRoundTrips * kRoundTrip.count()) + " ms)",
      [] {
        return Measured{kRoundTrips * std::chrono::duration<double>(kRoundTrip).count(), -1};
      });
}

// [SECTION] Opening a bundle and a package

// The first `count` cores this run may use, as taskset's list ("0,1,2,3").
std::string Cores(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  Require(::sched_getaffinity(0, sizeof(set), &set) == 0, "cannot read this run's cores");
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
    if (CPU_ISSET(cpu, &set)) {
      list += (list.empty() ? "" : ",") + std::to_string(cpu);
      --count;
    }
  Require(count == 0, "this run has fewer cores than the comparison needs");
  return list;
}

Comparison BundleOpen(Rig& rig, int cores) {
  const fs::path bundle = rig.scratch / "encrypted.bundle";
  const fs::path builtin = rig.scratch / "big-builtin";
  auto made = [bundle, builtin] {
    if (fs::exists(builtin)) return;
    bench::MakeEncryptedBundle(bundle);
    bench::MakeEncryptedPackage(builtin, bundle);
  };
  const std::string on = Cores(cores);
  const std::string where = cores == 1 ? "1 core" : std::to_string(cores) + " cores";
  return {
      "bundle-open-64MiB-" + std::string(cores == 1 ? "1core" : std::to_string(cores) + "cores"),
      "bench_open: the package's synchronous load of every entry of a 64 MiB encrypted bundle (check, decryption, open), on " +
          where,
      "openssl enc -d -des-cbc of the same file to /dev/null, on the same " + where,
      [&rig, made, builtin, on] {
        made();
        return bench::RunTool(
            rig.scratch, {"taskset", "-c", on, Beside("bench_open"), "bundle", builtin.string(), bench::ManifestPublicKey()});
      },
      [&rig, made, bundle, on] {
        made();
        const auto hex = [](const std::string& text) { return crypto::HexEncode(crypto::AsBytes(text)); };
        return bench::RunTool(
            rig.scratch, {"taskset", "-c", on, "openssl", "enc", "-d", "-des-cbc", "-provider", "legacy", "-provider", "default",
                          "-K", hex(GameTools::key()), "-iv", hex(GameTools::iv()), "-in", bundle.string(), "-out", "/dev/null"});
      },
      {}};
}

Comparison BundleOpen1(Rig& rig) { return BundleOpen(rig, 1); }
Comparison BundleOpen4(Rig& rig) { return BundleOpen(rig, 4); }

Comparison PackageOpen(Rig& rig) {
  auto manifest = std::make_shared<assets::Manifest>();
  const fs::path cache = rig.scratch / "cache-100k";
  auto made = [&rig, manifest, cache] {
    // The files go straight into the cache; the server holds the version and manifest alone.
    if (manifest->bundles.empty())
      *manifest = bench::MakePackage("hundredk", 100000, 64, cache / "bundles", rig.www / "hundredk");
  };
  return {"package-open-100k",
          "bench_open: opening a package of 100 000 files with a full cache (asset system, initialise, version, manifest, "
          "downloader of nothing)",
          "find CACHE (the names, no stat)",
          [&rig, manifest, made, cache] {
            made();
            return bench::RunTool(rig.scratch, {Beside("bench_open"), "package", rig.Server().Base("hundredk"), manifest->package,
                                                cache.string(), bench::ManifestPublicKey()});
          },
          [&rig, made, cache] {
            made();
            return bench::RunTool(rig.scratch, {"find", cache.string()});
          },
          {}};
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
  if (measured.peakMiB >= 0) text += " (" + Format(measured.peakMiB, 1) + " MiB)";
  return text;
}

struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {values.front(), median, values.back()};
}

// Runs one comparison: a warm-up pair, then `pairs` pairs; returns its summary line.
std::string RunComparison(const Comparison& comparison, int pairs) {
  std::cout << "\n"
            << comparison.name << "\n  ours:      " << comparison.ours << "\n  reference: " << comparison.reference << "\n"
            << std::flush;
  try {
    const Measured warmOurs = comparison.runOurs();
    const Measured warmReference = comparison.runReference();
    std::cout << "  warm-up  ours " << Describe(warmOurs) << "  reference " << Describe(warmReference) << "\n";
    double subtract = 0;
    if (comparison.prescribed) {
      std::string how;
      std::tie(subtract, how) = comparison.prescribed();
      std::cout << "  prescribed waits: " << how << " (subtracted from ours)\n";
    }
    std::cout << std::flush;
    std::vector<double> ratios;
    for (int pair = 1; pair <= pairs; ++pair) {
      const Measured ours = comparison.runOurs();
      const Measured reference = comparison.runReference();
      ratios.push_back((ours.seconds - subtract) / reference.seconds);
      std::cout << "  pair " << pair << "   ours " << Describe(ours) << "  reference " << Describe(reference) << "  ratio "
                << Format(ratios.back()) << "\n"
                << std::flush;
    }
    const Spread spread = SpreadOf(ratios);
    return "compare " + comparison.name + " ratio min=" + Format(spread.min) + " median=" + Format(spread.median) +
           " max=" + Format(spread.max);
  } catch (const std::exception& error) {
    std::cout << "  failed: " << error.what() << "\n" << std::flush;
    return "compare " + comparison.name + " failed: " + error.what();
  }
}

// The launcher's bare start (--version) and the moment its first frame is traced after its spawn
// (a cached start, --trace to a pipe), each over `runs` runs after a warm-up.
std::string RunStartBare(Rig& rig, int runs) {
  std::cout << "\nstart-bare\n  bare: " << rig.launcher << " --version, fork to exit\n"
            << "  first frame: a cached start's first trace line (frame 0) read from its pipe, after its spawn\n"
            << std::flush;
  try {
    if (rig.site.Content().bundles.empty()) rig.site.MakeContent(0, 0);
    rig.site.PointAt(rig.Front());
    const fs::path folder = rig.scratch / "start-bare";
    std::vector<std::string> command = {rig.launcher};
    for (auto& argument : rig.site.LauncherArguments(folder, rig.Front())) command.push_back(argument);
    bench::RunTool(rig.scratch, command, true);  // installs the content
    command.insert(command.end(), {"--trace", "-"});
    std::vector<double> bare, first;
    std::vector<double> peaks;
    for (int run = 0; run <= runs; ++run) {
      const Measured measured = bench::RunTool(rig.scratch, {rig.launcher, "--version"});
      const double frame = bench::SecondsToFirstLine(command, "\"frame\":0");
      if (run == 0) continue;  // the warm-up
      bare.push_back(measured.seconds * 1000);
      peaks.push_back(measured.peakMiB);
      first.push_back(frame * 1000);
      std::cout << "  run " << run << "   bare " << Describe(measured) << "  first frame " << Format(first.back(), 1) << " ms\n"
                << std::flush;
    }
    const Spread b = SpreadOf(bare), f = SpreadOf(first), p = SpreadOf(peaks);
    return "start-bare ms min=" + Format(b.min) + " median=" + Format(b.median) + " max=" + Format(b.max) +
           " peak-MiB median=" + Format(p.median, 1) + "\nfirst-frame ms min=" + Format(f.min) + " median=" + Format(f.median) +
           " max=" + Format(f.max);
  } catch (const std::exception& error) {
    std::cout << "  failed: " << error.what() << "\n" << std::flush;
    return "start-bare failed: " + std::string(error.what());
  }
}

constexpr const char* kStartBare = "start-bare";

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--pairs N] [--only NAME[,NAME...]] [--launcher PROGRAM]\n"
            << "  NAME: start-200x1MiB, start-10kx64B, start-1GiB, start-cached, start-cached-rtt300,\n"
            << "        bundle-open-64MiB-1core, bundle-open-64MiB-4cores, package-open-100k, " << kStartBare << "\n";
  return 2;
}

int Compare(int argc, char** argv) {
  int pairs = 5;
  std::vector<std::string> only;
  std::string launcher = SHELL_LAUNCHER_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--pairs" && i + 1 < argc) {
      pairs = std::atoi(argv[++i]);
      if (pairs < 1) return Usage(argv[0]);
    } else if (argument == "--only" && i + 1 < argc) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) only.push_back(name);
    } else if (argument == "--launcher" && i + 1 < argc) {
      launcher = fs::absolute(argv[++i]).string();
    } else {
      return Usage(argv[0]);
    }
  }
  Rig rig;
  rig.launcher = launcher;
  // Each comparison's content is made on its first run and removed after it, so the scratch
  // folder never holds the large files of two comparisons at once.
  const auto startFiles = [&rig] { rig.site.RemoveContent(); };
  struct Entry {
    std::function<Comparison(Rig&)> make;
    std::function<void()> cleanUp;
  };
  const std::vector<Entry> all = {
      {Start200, startFiles},
      {Start10k, startFiles},
      {Start1GiB, startFiles},
      {StartCached, [] {}},
      {StartCachedRtt, startFiles},
      {BundleOpen1, [] {}},
      {BundleOpen4,
       [&rig] {
         fs::remove(rig.scratch / "encrypted.bundle");
         fs::remove_all(rig.scratch / "big-builtin");
       }},
      {PackageOpen,
       [&rig] {
         fs::remove_all(rig.scratch / "cache-100k");
         fs::remove_all(rig.www / "hundredk");
       }},
  };
  std::vector<std::string> names;
  for (const auto& entry : all) names.push_back(entry.make(rig).name);
  for (const auto& name : only)
    if (name != kStartBare && std::find(names.begin(), names.end(), name) == names.end()) return Usage(argv[0]);
  std::cout << "bench-compare: " << ::sysconf(_SC_NPROCESSORS_ONLN) << " cores online, " << UsableCores()
            << " usable by this run; load average " << LoadAverage() << "; " << pairs
            << " pairs per comparison (ours, reference), after one warm-up pair; launcher " << rig.launcher << "; scratch "
            << rig.scratch.string() << "\n";
  std::vector<std::string> summary;
  bool failed = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!only.empty() && std::find(only.begin(), only.end(), names[i]) == only.end()) continue;
    const auto began = std::chrono::steady_clock::now();
    summary.push_back(RunComparison(all[i].make(rig), pairs));
    rig.ClearRetired();
    std::cout << "  (" << Format(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 0)
              << " s with its set-up)\n";
    failed = failed || summary.back().find(" failed: ") != std::string::npos;
    // A comparison's own folder goes with it, and its content when the next one makes its own.
    fs::remove_all(rig.scratch / names[i]);
    all[i].cleanUp();
  }
  if (std::find(only.begin(), only.end(), kStartBare) != only.end()) {
    summary.push_back(RunStartBare(rig, pairs));
    failed = failed || summary.back().find(" failed: ") != std::string::npos;
  }
  std::cout << "\nload average at the end " << LoadAverage() << "\n";
  for (const auto& line : summary) std::cout << line << "\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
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
