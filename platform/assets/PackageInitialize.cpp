// The operation behind Package::InitializeAsync: it opens a package's file systems for its play
// mode.
//
// Two flavours share one operation. Editor simulation reads the content source folder's manifest
// at once (no bundles, no listing) and is done in its start step. Offline and host mode set up
// the built-in copy (and, in host mode, the cache folders and the content server), then start
// listing the bundle folders on the asset system's worker, since they may hold a hundred thousand
// files, and are done in the next per-frame step: the version request needs no listing, and the
// manifest update takes it before it ends (TakeListing), so the listing runs while the version is
// asked for and the manifest is read. A failure marks the package's initialisation failed and is
// logged as an error.
//
// Main thread only (the listing job excepted, which touches nothing but its slot).
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/core/Try.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

namespace fs = std::filesystem;

namespace detail {

namespace {

// An operation refused before it began: it fails with its error in its start step.
class RefusedOperation final : public AsyncOperation {
 public:
  explicit RefusedOperation(std::string error) : _error(std::move(error)) {}

 protected:
  void InternalStart() override { Finish(OperationStatus::Failed, _error); }

 private:
  std::string _error;
};

class InitializeOperation final : public PackageOperation<> {
 public:
  InitializeOperation(std::shared_ptr<PackageState> state, InitializeParameters parameters)
      : PackageOperation(std::move(state)), _parameters(std::move(parameters)) {}

 protected:
  // Opens the file systems; editor simulation ends here, the other modes start the listing.
  void InternalStart() override {
    State().mode = _parameters.playMode;
    if (const auto opened = OpenFileSystems(); !opened) return FailInitialize(opened.error());
    if (State().mode == PlayMode::EditorSimulation) return SucceedInitialize();
    ListFolders();
  }
  // Ends in the first per-frame step, as an opening with a listing always has, whether or not the
  // listing is done.
  void InternalUpdate() override { SucceedInitialize(); }

 private:
  // [SECTION] Stages

  core::Result<void> OpenFileSystems() {
    switch (State().mode) {
      case PlayMode::EditorSimulation:
        return OpenEditor();
      case PlayMode::Offline:
        return OpenBuiltin();
      case PlayMode::Host:
        if (auto builtin = OpenBuiltin(); !builtin) return builtin;
        return OpenCache();
      case PlayMode::Web:
        return core::Error("play mode 3 (Web) is not supported");
      default:
        return core::Error("unknown play mode " + std::to_string(static_cast<int>(State().mode)));
    }
  }

  // Editor simulation: the manifest of the content source folder as it is.
  core::Result<void> OpenEditor() {
    auto& state = State();
    if (!_parameters.editorFileSystem) return core::Error("editor simulation needs the editor file system");
    state.editorRoot = _parameters.editorFileSystem->rootDirectory;
    if (state.editorRoot.empty()) return core::Error("editor simulation has no content source folder");
    state.editorSources.clear();
    state.manifest =
        std::make_shared<Manifest>(SHELL_TRY(SimulatedManifest(state.editorRoot, state.name, state.editorSources)));
    return {};
  }

  // Offline and host mode: the built-in copy ("Packages/<name>" below the built-in resources
  // unless its folder is given).
  core::Result<void> OpenBuiltin() {
    auto& state = State();
    if (!_parameters.builtinFileSystem) return core::Error("this play mode needs the built-in file system");
    const auto& builtin = *_parameters.builtinFileSystem;
    auto* engine = engine::Engine::Current();
    state.builtinRoot = !builtin.rootDirectory.empty() ? builtin.rootDirectory
                        : engine                       ? engine->Resources().Root() / "Packages" / state.name
                                                       : fs::path("Packages") / state.name;
    state.builtinDecryption = builtin.decryptionServices;
    return {};
  }

  // Host mode: the content server and the cache folders ("cache/<name>" below the data
  // directory unless its folder is given).
  core::Result<void> OpenCache() {
    auto& state = State();
    if (!_parameters.cacheFileSystem) return core::Error("host mode needs the cache file system");
    const auto& cache = *_parameters.cacheFileSystem;
    if (!cache.remoteServices) return core::Error("host mode needs remote services");
    state.remote = cache.remoteServices;
    state.fetchAgainOnLoad = cache.fetchAgainOnLoad;
    state.cacheDecryption = cache.decryptionServices;
    auto* engine = engine::Engine::Current();
    state.cacheRoot = !cache.rootDirectory.empty() ? cache.rootDirectory
                      : engine                     ? engine->DataDirectory() / "cache" / state.name
                                                   : fs::path("cache") / state.name;
    std::error_code error;
    fs::create_directories(BundlesFolder(state.cacheRoot), error);
    fs::create_directories(TempFolder(state.cacheRoot), error);
    fs::create_directories(ManifestsFolder(state.cacheRoot), error);
    if (error) return core::Error("cannot make the cache folder " + state.cacheRoot.string() + ": " + error.message());
    state.highestSequence = ReadSequence(state.cacheRoot);
    return {};
  }

  // Listing the folders (thousands of files) is the worker's job, not a frame's.
  void ListFolders() {
    auto& state = State();
    state.builtinFiles.clear();
    state.cacheFiles.clear();
    state.pendingListing = std::make_shared<Slot<FolderListing>>();
    const fs::path cache = state.mode == PlayMode::Host ? BundlesFolder(state.cacheRoot) : fs::path();
    Worker::Shared().Post([slot = state.pendingListing, builtin = state.builtinRoot, cache] {
      slot->Put({ScanFolder(builtin, FolderSizes::Read),
                 cache.empty() ? FileTable() : ScanFolder(cache, FolderSizes::NotRead)});
    });
  }

  // [SECTION] Ends

  void SucceedInitialize() {
    State().initStatus = OperationStatus::Succeed;
    Succeed();
  }
  void FailInitialize(const std::string& error) {
    State().initStatus = OperationStatus::Failed;
    engine::Log::Error("assets: package " + State().name + " cannot be initialised: " + error);
    Fail(error);
  }

  InitializeParameters _parameters;
};

}  // namespace

bool TakeListing(PackageState& state) {
  if (!state.pendingListing) return true;
  auto listing = state.pendingListing->TryTake();
  if (!listing) return false;
  state.builtinFiles = std::move(listing->builtin);
  state.cacheFiles = std::move(listing->cache);
  state.pendingListing.reset();
  return true;
}

std::shared_ptr<AsyncOperation> StartInitialize(std::shared_ptr<PackageState> state, InitializeParameters parameters) {
  const std::string name = state->name;
  std::shared_ptr<AsyncOperation> operation;
  if (state->destroyed) {
    operation = std::make_shared<RefusedOperation>("package " + name + " was destroyed");
  } else if (state->initStatus == OperationStatus::Processing || state->initStatus == OperationStatus::Succeed) {
    operation = std::make_shared<RefusedOperation>("package " + name + " is already initialised");
  } else {
    state->initStatus = OperationStatus::Processing;
    operation = std::make_shared<InitializeOperation>(std::move(state), std::move(parameters));
  }
  return StartOnScheduler(std::move(operation), name);
}

}  // namespace detail

}  // namespace assets
