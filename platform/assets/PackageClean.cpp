// The operation behind Package::ClearUnusedCacheFilesAsync: the cache's own housekeeping, by
// generation.
//
// Once a package is current (every bundle of its active manifest is in the built-in copy or the
// cache), what else the cache holds belongs to versions no longer in use: bundles of older
// versions, their manifests, partial downloads of versions no longer offered, leftovers of
// interrupted writes. What stays: the active manifest's bundles, its manifest file and the partial
// downloads of its bundles, the chunk indexes of its bundles, and every file name the built-in
// copy has. The start step and the
// per-frame steps after it check on the main thread, a slice of bundles each, that the package is
// current, then hand the active manifest and the built-in names to the worker, which gathers the
// names to keep, lists the cache's folders and removes the rest; a later per-frame step takes the
// count and ends the operation. A package that is not
// current is refused with nothing removed, so an update that stopped midway always leaves the
// version before it whole.
//
// Main thread only (the removal job excepted, which touches nothing but the cache's folders and
// its slot).
#include <algorithm>
#include <unordered_set>

#include "platform/assets/Chunks.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/engine/Log.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

// What the removal job is told: the cache, its active manifest, and the built-in copy's names.
struct Keep {
  fs::path root;
  std::string package;
  std::shared_ptr<const Manifest> manifest;
  std::vector<std::string> builtinNames;
};

// What the removal job did.
struct Removed {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
};

// Removes every entry of `folder` whose name is not in `keep` (a folder entry with what it holds).
void RemoveAllBut(const fs::path& folder, const std::unordered_set<std::string>& keep, Removed& removed) {
  std::vector<fs::path> doomed;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (!keep.contains(it->path().filename().string())) doomed.push_back(it->path());
  for (const auto& path : doomed) {
    std::error_code e;
    const bool regular = fs::is_regular_file(fs::symlink_status(path, e));
    const std::uintmax_t size = regular ? fs::file_size(path, e) : 0;
    const auto count = fs::remove_all(path, e);
    if (e || count == 0) continue;
    removed.files += static_cast<std::size_t>(count);
    removed.bytes += size;
  }
}

// Removes what `keep` does not name from the cache's bundle, manifest, temporary and chunks folders.
Removed RemoveUnkept(const Keep& keep) {
  std::unordered_set<std::string> bundles(keep.builtinNames.begin(), keep.builtinNames.end()), temp, indexes;
  for (const auto& bundle : keep.manifest->bundles) {
    bundles.insert(bundle.file);
    indexes.insert(chunks::IndexFileName(bundle.file));
    temp.insert(PartialFileName(bundle.file));
    temp.insert(ValidatorsFileName(bundle.file));
  }
  Removed removed;
  RemoveAllBut(BundlesFolder(keep.root), bundles, removed);
  RemoveAllBut(ManifestsFolder(keep.root), {ManifestFileName(keep.package, keep.manifest->version)}, removed);
  RemoveAllBut(TempFolder(keep.root), temp, removed);
  RemoveAllBut(ChunksFolder(keep.root), indexes, removed);
  return removed;
}

class CleanOperation final : public PackageOperation<> {
 public:
  using PackageOperation::PackageOperation;

 protected:
  void InternalStart() override {
    if (!Ready()) return Fail(NotReadyError());
    if (State().mode != PlayMode::Host || !State().manifest) return Succeed();  // no cache
    CheckSome();
  }
  void InternalUpdate() override {
    if (!_removed) return CheckSome();
    const auto removed = _removed->TryTake();
    if (!removed) return;
    if (removed->files > 0)
      engine::Log::Info("assets: the cache of " + State().name + " let go of " + std::to_string(removed->files) +
                        " files no version in use needs (" + std::to_string(removed->bytes) + " bytes)");
    Succeed();
  }

 private:
  // Bundles checked per step: the check reads the package's lists, so it runs on the main thread,
  // and a manifest of a hundred thousand bundles would otherwise be one long frame.
  static constexpr std::size_t kBundlesPerStep = 4096;

  // Counts the bundles of the active manifest in neither the built-in copy nor the cache, a slice
  // per step; once all are counted, refuses a package that is not current or starts the removal.
  void CheckSome() {
    if (_manifest != State().manifest) {  // a new active manifest: its bundles are counted afresh
      _manifest = State().manifest;
      _checked = _missing = 0;
    }
    if (!_manifest) return Succeed();
    const auto& bundles = _manifest->bundles;
    for (const std::size_t end = std::min(bundles.size(), _checked + kBundlesPerStep); _checked < end; ++_checked)
      if (!InBuiltin(State(), bundles[_checked]) && !InCache(State(), bundles[_checked])) ++_missing;
    if (_checked < bundles.size()) return;
    if (_missing > 0)
      return Fail("package " + State().name + " lacks " + std::to_string(_missing) +
                  " files of its version; the cache keeps the versions before it");
    _removed = std::make_shared<Slot<Removed>>();
    Keep keep{State().cacheRoot, State().name, _manifest, {}};
    keep.builtinNames.reserve(State().builtinFiles.size());
    for (const auto& file : State().builtinFiles) keep.builtinNames.emplace_back(file.name);
    // The names that stay are gathered on the worker too: a manifest may list thousands.
    Worker::Shared().Post([slot = _removed, keep = std::move(keep)] { slot->Put(RemoveUnkept(keep)); });
  }

  std::shared_ptr<const Manifest> _manifest;  // whose bundles are being counted
  std::size_t _checked = 0, _missing = 0;
  std::shared_ptr<Slot<Removed>> _removed;
};

}  // namespace

std::shared_ptr<AsyncOperation> StartCacheClean(std::shared_ptr<PackageState> state) {
  const std::string name = state->name;
  return StartOnScheduler<AsyncOperation>(std::make_shared<CleanOperation>(std::move(state)), name);
}

}  // namespace assets::detail
