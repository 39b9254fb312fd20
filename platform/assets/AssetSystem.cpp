/*
 * Keeps one process-wide record of packages, settings and pending operations, and ties it to the
 * running engine. Initialize hooks the scheduler into the engine's frames and offers the default
 * package as a source of scenes; the engine's steps then drive the operations. The package calls
 * look up or change the record, and the load shorthands pass through to the default package or
 * return an empty handle. Destroy takes all of this apart again. CreatePackage and StartOperation
 * throw before Initialize and after Destroy.
 */
#include "platform/assets/AssetSystem.h"

#include <map>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

namespace {

// Serves the engine's scene loading by name from the default package.
class DefaultPackageScenes final : public engine::SceneSource {
 public:
  std::optional<std::string> FindScene(std::string_view name) override;
};

struct SystemState {
  bool initialized = false;
  engine::Engine* engine = nullptr;
  std::uint64_t generation = 0;  // a frame step of an earlier Initialize() does nothing
  AssetSystemOptions options;
  OperationScheduler scheduler;
  std::map<std::string, std::shared_ptr<Package>, std::less<>> packages;
  std::shared_ptr<Package> defaultPackage;
  // Filled through SetContentSourceFolder, with or without Initialize, and kept across Destroy.
  std::map<std::string, std::filesystem::path, std::less<>> contentSources;
  DefaultPackageScenes scenes;
};

// Built on first use, so the setters also work before Initialize, though Initialize then replaces
// the options as a whole.
SystemState& State() {
  static SystemState state;
  return state;
}

std::optional<std::string> DefaultPackageScenes::FindScene(std::string_view name) {
  auto& state = State();
  // Checking the location first lets an unknown name end as nullopt without a load being tried.
  if (!state.defaultPackage || !state.defaultPackage->CheckLocationValid(name)) return std::nullopt;
  auto handle = state.defaultPackage->LoadAssetSync(name, AssetType::Scene);
  auto scene = handle.GetAssetObject<SceneAsset>();
  if (!scene) return std::nullopt;
  // The text is copied into a string of its own, so the answer does not depend on the asset once
  // the handle is released.
  std::string text = scene->text();
  handle.Release();
  return text;
}

}  // namespace

void AssetSystem::Initialize(AssetSystemOptions options) {
  auto& state = State();
  // Stored before the check below, so a second call updates the options but adds no second pair of
  // steps, which would run the scheduler twice a frame.
  state.options = std::move(options);
  if (state.initialized) return;
  auto& engine = engine::Engine::Instance();
  state.initialized = true;
  state.engine = &engine;
  // Destroy does not remove the steps from the engine, so each one remembers its generation. The
  // first Initialize gives 1, Destroy moves on to 2 and the next Initialize to 3; the old step,
  // still holding 1, then does nothing.
  const auto generation = ++state.generation;
  engine.AddFrameStep([generation] {
    auto& s = State();
    if (s.initialized && s.generation == generation) s.scheduler.Update();
  });
  engine.AddBetweenFramesStep([generation] {
    auto& s = State();
    if (s.initialized && s.generation == generation) s.scheduler.StepBetweenFrames();
  });
  engine.AddSceneSource(state.scenes);
}

bool AssetSystem::Initialized() { return State().initialized; }

void AssetSystem::Destroy() {
  auto& state = State();
  if (!state.initialized) return;
  // The map is emptied and the default dropped before the first Package::Destroy runs, so code
  // reached from there finds no package here and cannot change the map being walked.
  auto packages = std::move(state.packages);
  state.packages.clear();
  state.defaultPackage.reset();
  for (auto& [name, package] : packages) package->Destroy();
  // Comes after the packages have ended, to stop whatever operations remain, custom ones from
  // StartOperation included.
  state.scheduler.AbortAll("the asset system was destroyed");
  // The stored engine pointer is not owned and that engine may be gone by now, so it is used only
  // if it is still the current one.
  if (engine::Engine::Current() == state.engine) state.engine->RemoveSceneSource(state.scenes);
  state.initialized = false;
  state.engine = nullptr;
  ++state.generation;
}

void AssetSystem::SetManifestPublicKey(std::string base64) { State().options.manifestPublicKey = std::move(base64); }
bool AssetSystem::RefuseOlderManifest() { return State().options.refuseOlderManifest; }
const std::string& AssetSystem::ManifestPublicKey() { return State().options.manifestPublicKey; }

void AssetSystem::StartOperation(std::shared_ptr<AsyncOperation> operation) {
  if (!State().initialized) throw std::logic_error("the asset system is not initialised");
  State().scheduler.Start(std::move(operation));
}

OperationScheduler& AssetSystem::Scheduler() { return State().scheduler; }

std::shared_ptr<Package> AssetSystem::CreatePackage(const std::string& packageName) {
  auto& state = State();
  if (!state.initialized) throw std::logic_error("the asset system is not initialised");
  if (!IsSafeFileName(packageName)) throw std::invalid_argument("unusable package name \"" + packageName + "\"");
  if (state.packages.count(packageName)) throw std::invalid_argument("package " + packageName + " exists already");
  auto package = std::make_shared<Package>(packageName);
  state.packages.emplace(packageName, package);
  return package;
}

std::shared_ptr<Package> AssetSystem::GetPackage(const std::string& packageName) {
  auto package = TryGetPackage(packageName);
  if (!package) throw std::out_of_range("no package " + packageName);
  return package;
}

std::shared_ptr<Package> AssetSystem::TryGetPackage(const std::string& packageName) {
  auto& packages = State().packages;
  const auto it = packages.find(packageName);
  return it == packages.end() ? nullptr : it->second;
}

bool AssetSystem::ContainsPackage(const std::string& packageName) { return TryGetPackage(packageName) != nullptr; }

bool AssetSystem::DestroyPackage(const std::string& packageName) {
  auto& state = State();
  const auto it = state.packages.find(packageName);
  if (it == state.packages.end()) return false;
  // This copy keeps the package alive past the erase. Both references in the state are gone before
  // Destroy is called on it, so a look-up made meanwhile no longer finds it.
  auto package = it->second;
  state.packages.erase(it);
  if (state.defaultPackage == package) state.defaultPackage.reset();
  package->Destroy();
  return true;
}

// The package is not looked up in the map, and null is accepted: the shorthands then return empty
// handles and FindScene finds nothing.
void AssetSystem::SetDefaultPackage(std::shared_ptr<Package> package) { State().defaultPackage = std::move(package); }
std::shared_ptr<Package> AssetSystem::DefaultPackage() { return State().defaultPackage; }

AssetHandle AssetSystem::LoadAssetSync(std::string_view location, AssetType type) {
  auto package = DefaultPackage();
  return package ? package->LoadAssetSync(location, type) : AssetHandle();
}

AssetHandle AssetSystem::LoadAssetAsync(std::string_view location, AssetType type, unsigned priority) {
  auto package = DefaultPackage();
  return package ? package->LoadAssetAsync(location, type, priority) : AssetHandle();
}

SceneHandle AssetSystem::LoadSceneAsync(std::string_view location, LoadSceneMode mode, LocalPhysicsMode physicsMode,
                                        bool suspendLoad, unsigned priority) {
  auto package = DefaultPackage();
  return package ? package->LoadSceneAsync(location, mode, physicsMode, suspendLoad, priority) : SceneHandle();
}

void AssetSystem::SetContentSourceFolder(const std::string& packageName, std::filesystem::path folder) {
  State().contentSources[packageName] = std::move(folder);
}

std::filesystem::path AssetSystem::SimulateBuild(const std::string& packageName) {
  auto& sources = State().contentSources;
  const auto it = sources.find(packageName);
  if (it != sources.end()) return it->second;
  engine::Log::Error("assets: no content source folder is named for package " + packageName);
  return {};
}

}  // namespace assets
