#include "platform/assets/Package.h"

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

namespace fs = std::filesystem;
using detail::Failed;
using detail::PackageState;
using detail::StepOperation;

std::shared_ptr<AsyncOperation> Package::InitializeAsync(InitializeParameters parameters) {
  if (_state->destroyed) return Failed(_name, "package " + _name + " was destroyed");
  if (_state->initStatus == OperationStatus::Processing || _state->initStatus == OperationStatus::Succeed)
    return Failed(_name, "package " + _name + " is already initialised");
  _state->initStatus = OperationStatus::Processing;
  using Files = std::unordered_map<std::string, std::uint64_t>;
  using Listing = std::pair<Files, Files>;
  auto op = std::make_shared<StepOperation>();
  auto scan = std::make_shared<std::shared_ptr<detail::Slot<Listing>>>();
  op->start = [state = _state, parameters = std::move(parameters), scan](StepOperation& self) {
    auto fail = [&](const std::string& error) {
      state->initStatus = OperationStatus::Failed;
      engine::Log::Error("assets: package " + state->name + " cannot be initialised: " + error);
      self.Done(OperationStatus::Failed, error);
    };
    auto* engine = engine::Engine::Current();
    const PlayMode mode = parameters.playMode;
    state->mode = mode;
    auto builtinRoot = [&](const FileSystemParameters& p) {
      if (!p.rootDirectory.empty()) return p.rootDirectory;
      return engine ? engine->Resources().Root() / "Packages" / state->name : fs::path("Packages") / state->name;
    };
    switch (mode) {
      case PlayMode::EditorSimulation: {
        if (!parameters.editorFileSystem) return fail("editor simulation needs the editor file system");
        state->editorRoot = parameters.editorFileSystem->rootDirectory;
        if (state->editorRoot.empty()) return fail("editor simulation has no content source folder");
        try {
          state->editorSources.clear();
          state->manifest = std::make_shared<Manifest>(SimulatedManifest(state->editorRoot, state->name, state->editorSources));
        } catch (const std::exception& e) {
          return fail(e.what());
        }
        break;
      }
      case PlayMode::Offline:
      case PlayMode::Host: {
        if (!parameters.builtinFileSystem) return fail("this play mode needs the built-in file system");
        state->builtinRoot = builtinRoot(*parameters.builtinFileSystem);
        state->builtinDecryption = parameters.builtinFileSystem->decryptionServices;
        if (mode == PlayMode::Offline) break;
        if (!parameters.cacheFileSystem) return fail("host mode needs the cache file system");
        const auto& cache = *parameters.cacheFileSystem;
        if (!cache.remoteServices) return fail("host mode needs remote services");
        state->remote = cache.remoteServices;
        state->cacheDecryption = cache.decryptionServices;
        state->cacheRoot = !cache.rootDirectory.empty() ? cache.rootDirectory
                           : engine                     ? engine->DataDirectory() / "cache" / state->name
                                                        : fs::path("cache") / state->name;
        std::error_code error;
        fs::create_directories(detail::BundlesFolder(state->cacheRoot), error);
        fs::create_directories(detail::TempFolder(state->cacheRoot), error);
        fs::create_directories(detail::ManifestsFolder(state->cacheRoot), error);
        if (error) return fail("cannot make the cache folder " + state->cacheRoot.string() + ": " + error.message());
        break;
      }
      case PlayMode::Web:
        return fail("play mode 3 (Web) is not supported");
      default:
        return fail("unknown play mode " + std::to_string(static_cast<int>(mode)));
    }
    if (mode == PlayMode::EditorSimulation) {
      state->initStatus = OperationStatus::Succeed;
      return self.Done(OperationStatus::Succeed);
    }
    // Listing the folders (thousands of files) is the worker's job, not a frame's.
    *scan = std::make_shared<detail::Slot<Listing>>();
    detail::Worker::Shared().Post([slot = *scan, builtin = state->builtinRoot,
                                   cache = mode == PlayMode::Host ? detail::BundlesFolder(state->cacheRoot) : fs::path()] {
      slot->Put({detail::ScanFolder(builtin), cache.empty() ? Files() : detail::ScanFolder(cache)});
    });
  };
  op->update = [state = _state, scan](StepOperation& self) {
    if (!*scan) return;
    auto listing = (*scan)->TryTake();
    if (!listing) return;
    state->builtinFiles = std::move(listing->first);
    state->cacheFiles = std::move(listing->second);
    state->initStatus = OperationStatus::Succeed;
    self.Done(OperationStatus::Succeed);
  };
  AssetSystem::Scheduler().Start(op, _name);
  return op;
}

}  // namespace assets
