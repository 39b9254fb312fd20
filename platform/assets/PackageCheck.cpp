// The operation behind Package::CheckFilesAsync: every bundle file the package would read,
// checked against its manifest entry ahead of the loads that need it.
//
// The files are put in order once (the bundles of the given locations first), then `lanes`
// worker jobs take them one after the other. A job hashes one piece of its file (8 MiB) and posts
// its lane's next job behind whatever else is waiting, so a bundle that a load decrypts on the
// workers meanwhile waits for one piece, not for the check. What a lane finds goes to a locked
// list that the operation's per-frame step takes on the main thread: only there does a damaged
// file leave the package (removed from the cache, or no longer used from the built-in copy).
// Aborting the operation (its package destroyed, the asset system ended) stops the lanes after
// the piece they are in.
//
// Main thread only (the lanes touch nothing but their files and the run they share).
#include <atomic>
#include <mutex>

#include "platform/assets/Internal.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/engine/Log.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPieceBudget = 8ull << 20;  // bytes one worker job hashes

// One file to check, as the check found it when it began.
struct Target {
  std::string bundle, file;
  fs::path path;
  std::uint64_t size = 0;
  std::string sha256;
  bool builtin = false;
  std::uint64_t entered = 0;  // the cache file's entry count then
};

// What a lane found: the target's index and its fault.
struct Finding {
  std::size_t index = 0;
  FileFault fault = FileFault::None;
  std::string error;
};

// The run the lanes share with the operation.
struct CheckRun {
  std::vector<Target> targets;  // not changed once the lanes run
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Finding> found;  // guarded by `mutex`

  void Put(Finding finding) {
    const std::lock_guard lock(mutex);
    found.push_back(std::move(finding));
  }
  std::vector<Finding> Take() {
    const std::lock_guard lock(mutex);
    return std::exchange(found, {});
  }
};

// One lane: the file it is in, and its read buffer.
struct Lane {
  std::shared_ptr<CheckRun> run;
  std::size_t index = 0;
  std::unique_ptr<PiecewiseCheck> check;
  std::vector<std::uint8_t> buffer;
};

// Hashes one piece of the lane's file (taking the next file when it has none), then posts the
// lane's next job; ends the lane when the files are all taken or the run is stopped.
void RunLane(std::shared_ptr<Lane> lane) {
  CheckRun& run = *lane->run;
  if (run.stop.load()) return;
  if (!lane->check) {
    lane->index = run.next.fetch_add(1);
    if (lane->index >= run.targets.size()) return;
    const Target& target = run.targets[lane->index];
    lane->check = std::make_unique<PiecewiseCheck>(target.path, target.size, target.sha256);
  }
  if (lane->check->Continue(kPieceBudget, lane->buffer)) {
    run.Put({lane->index, lane->check->fault(), lane->check->error()});
    lane->check.reset();
  }
  Worker::Shared().Post([lane = std::move(lane)]() mutable { RunLane(std::move(lane)); });
}

// Whether the asset at `location` is one that `pattern` names (itself, or below it when it ends
// in "/").
bool Names(std::string_view pattern, std::string_view location) {
  return pattern.ends_with('/') ? location.starts_with(pattern) : location == pattern;
}

class CheckOperation final : public PackageOperation<FileCheckOperation> {
 public:
  CheckOperation(std::shared_ptr<PackageState> state, std::vector<std::string> firstLocations, unsigned lanes)
      : PackageOperation(std::move(state)), _firstLocations(std::move(firstLocations)), _lanes(lanes) {}
  ~CheckOperation() override {
    if (_run) _run->stop = true;
  }

 protected:
  void InternalStart() override {
    if (!Ready()) return Fail(NotReadyError());
    if (!State().manifest) return Fail("package " + State().name + " has no manifest yet");
    _run = std::make_shared<CheckRun>();
    _run->targets = Targets();
    _total = _run->targets.size();
    if (_total == 0) return Succeed();
    const std::size_t lanes = std::min<std::size_t>(_lanes ? _lanes : Worker::Shared().ThreadCount(), _total);
    for (std::size_t i = 0; i < lanes; ++i) {
      auto lane = std::make_shared<Lane>();
      lane->run = _run;
      Worker::Shared().Post([lane = std::move(lane)]() mutable { RunLane(std::move(lane)); });
    }
  }
  void InternalUpdate() override {
    if (State().destroyed) return Fail("package " + State().name + " was destroyed");
    for (Finding& finding : _run->Take()) {
      ++_checked;
      if (finding.fault != FileFault::None) TakeDamaged(_run->targets[finding.index], finding.error);
    }
    SetProgress(static_cast<float>(_checked) / static_cast<float>(_total));
    if (_checked == _total) Succeed();
  }
  void InternalAbort() override {
    if (_run) _run->stop = true;
  }

 private:
  // The files to check, in the order the loads will want them.
  std::vector<Target> Targets() {
    const PackageState& state = State();
    const Manifest& manifest = *state.manifest;
    std::vector<const BundleInfo*> order;
    std::unordered_map<std::string, bool> placed;
    auto place = [&](const std::string& bundle) {
      if (placed[bundle]) return;
      placed[bundle] = true;
      if (const BundleInfo* info = manifest.FindBundle(bundle)) order.push_back(info);
    };
    for (const std::string& pattern : _firstLocations)
      for (const AssetInfo& asset : manifest.assets)
        if (Names(pattern, asset.location)) place(asset.bundle);
    for (const BundleInfo& bundle : manifest.bundles) place(bundle.name);

    std::vector<Target> targets;
    for (const BundleInfo* info : order) {
      Target target{info->name, info->file, {}, info->size, info->sha256, false, 0};
      if (InBuiltin(state, *info)) {
        target.path = state.builtinRoot / info->file;
        target.builtin = true;
      } else if (InCache(state, *info)) {
        target.path = BundlesFolder(state.cacheRoot) / info->file;
        const auto it = state.entered.find(info->file);
        target.entered = it == state.entered.end() ? 0 : it->second;
      } else {
        continue;  // missing: the downloader's
      }
      targets.push_back(std::move(target));
    }
    return targets;
  }

  // A file that failed: it leaves the package, unless a newer copy entered the cache since.
  void TakeDamaged(const Target& target, const std::string& why) {
    PackageState& state = State();
    const std::string bundle = " (bundle " + target.bundle + ") ";
    if (target.builtin) {
      state.builtinFiles.erase(target.file);
      engine::Log::Error("assets: the built-in copy's " + target.file + bundle + "fails its check (" + why +
                         "); it is treated as missing");
    } else {
      const auto it = state.entered.find(target.file);
      if ((it == state.entered.end() ? 0 : it->second) != target.entered) return;
      std::error_code ignored;
      fs::remove_all(target.path, ignored);
      state.cacheFiles.erase(target.file);
      engine::Log::Error("assets: the cached " + target.file + bundle + "fails its check (" + why +
                         "); removed, so that it is downloaded again");
    }
    ++_damaged;
    state.damaged.push_back({target.file, target.builtin, true});
  }

  std::vector<std::string> _firstLocations;
  unsigned _lanes;
  std::shared_ptr<CheckRun> _run;
};

}  // namespace

std::shared_ptr<FileCheckOperation> StartFileCheck(std::shared_ptr<PackageState> state,
                                                   std::vector<std::string> firstLocations, unsigned lanes) {
  const std::string name = state->name;
  return StartOnScheduler<FileCheckOperation>(
      std::make_shared<CheckOperation>(std::move(state), std::move(firstLocations), lanes), name);
}

}  // namespace assets::detail
