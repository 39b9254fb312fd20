// assets::Package: the package facade. Its public functions check what they are asked and hand
// the work to the package's operations, one file each (PackageOperation.h lists them):
// PackageInitialize.cpp opens the file systems, PackageVersion.cpp requests the version and
// updates the manifest, PackageLoad.cpp loads assets and scenes and unloads what nobody holds,
// PackageClean.cpp removes the cache files no version in use needs.
// PackageCheck.cpp checks the files ahead of their loads.
// What is left here is small enough to need no operation: the state's accessors, the choice of
// the files a downloader fetches, and the end of the package.
//
// Main thread only (the choice of a downloader's files lends its look-ups to the worker's threads
// and waits for them).
#include "platform/assets/Package.h"

#include <algorithm>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageLoad.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"

namespace assets {

namespace fs = std::filesystem;
using detail::BundleRecord;
using detail::PackageState;

std::function<void(const BundleInfo&)> detail::NoteEntered(std::weak_ptr<PackageState> state) {
  return [weak = std::move(state)](const BundleInfo& entered) {
    auto s = weak.lock();
    if (!s) return;
    s->cacheFiles.set(entered.file, entered.size);
    ++s->entered[entered.file];
  };
}

namespace {

// The map key of a provider. Location and type both count, so loading "ui/icon" once as a texture
// and once as a sprite makes two providers; the line break keeps the two parts from running
// together.
std::string ProviderKey(std::string_view location, AssetType type) {
  return std::string(location) + '\n' + std::string(AssetTypeName(type));
}

// The bundles of the active manifest in neither the built-in copy nor the cache, in the
// manifest's order. A manifest of a hundred thousand bundles is that many look-ups in the lists,
// which only read them, so slices of it go to the worker's threads beside this one.
std::vector<BundleInfo> MissingBundles(const PackageState& state) {
  constexpr std::size_t kSlice = 8192;
  const auto& bundles = state.manifest->bundles;
  std::vector<std::vector<std::size_t>> missing((bundles.size() + kSlice - 1) / kSlice);
  detail::Worker::Shared().RunAll(missing.size(), [&](std::size_t slice) {
    const std::size_t end = std::min(bundles.size(), (slice + 1) * kSlice);
    for (std::size_t i = slice * kSlice; i < end; ++i)
      if (!detail::InBuiltin(state, bundles[i]) && !detail::InCache(state, bundles[i])) missing[slice].push_back(i);
  });
  std::vector<BundleInfo> result;
  for (const auto& slice : missing)
    for (const std::size_t i : slice) result.push_back(bundles[i]);
  return result;
}

}  // namespace

// The state is a shared object of its own because the operations started below receive it too. The
// name is copied into it so that they can reach it without the package.
Package::Package(std::string name) : _name(std::move(name)), _state(std::make_shared<PackageState>()) {
  _state->name = _name;
}

Package::~Package() = default;

OperationStatus Package::InitializeStatus() const { return _state->initStatus; }
PlayMode Package::Mode() const { return _state->mode; }
std::filesystem::path Package::CacheRoot() const { return _state->cacheRoot; }
std::filesystem::path Package::BuiltinRoot() const { return _state->builtinRoot; }
bool Package::IsDestroyed() const { return _state->destroyed; }
const std::vector<DamagedFile>& Package::DamagedFiles() const { return _state->damaged; }
const std::vector<std::string>& Package::UnrepairedFiles() const { return _state->unrepaired; }

// [SECTION] Versions and manifest

std::shared_ptr<AsyncOperation> Package::InitializeAsync(InitializeParameters parameters) {
  return detail::StartInitialize(_state, std::move(parameters));
}

std::shared_ptr<RequestPackageVersionOperation> Package::RequestPackageVersionAsync(bool appendTimeTicks, int timeout) {
  return detail::StartVersionRequest(_state, appendTimeTicks, timeout);
}

std::shared_ptr<AsyncOperation> Package::UpdatePackageManifestAsync(std::string packageVersion, int timeout) {
  return detail::StartManifestUpdate(_state, std::move(packageVersion), timeout);
}

std::string Package::GetPackageVersion() const { return _state->manifest ? _state->manifest->version : std::string(); }
// Returns shared ownership: a caller's manifest stays valid after another version becomes active.
std::shared_ptr<const Manifest> Package::ActiveManifest() const { return _state->manifest; }

// [SECTION] Downloads

std::shared_ptr<Downloader> Package::CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain, int timeout) {
  std::vector<BundleInfo> missing;
  const auto& state = *_state;
  if (state.mode == PlayMode::Host && state.manifest && !state.destroyed) missing = MissingBundles(state);
  // Room for every file the download may enter, made now rather than grown file by file in its frames.
  if (!missing.empty()) _state->cacheFiles.reserve(state.cacheFiles.size() + missing.size());
  Downloader::Options options{downloadingMaxNumber, failedTryAgain, timeout};
  return std::make_shared<Downloader>(_name, std::move(missing), state.cacheRoot, state.remote, options,
                                      detail::NoteEntered(_state));
}

// [SECTION] Checking the files

std::shared_ptr<FileCheckOperation> Package::CheckFilesAsync(std::vector<std::string> firstLocations, unsigned lanes) {
  return detail::StartFileCheck(_state, std::move(firstLocations), lanes);
}

// [SECTION] Loading

bool Package::CheckLocationValid(std::string_view location) const {
  // False for every location while no manifest is active.
  return _state->manifest && _state->manifest->FindAsset(location) != nullptr;
}

// Finds or makes the one provider for this location and type, so repeated loads share the work.
// The priority counts only when a provider is made: asking again with 100 for one made with 0
// leaves it at 0. A destroyed package gives a default handle.
AssetHandle Package::Load(std::string_view location, AssetType type, unsigned priority, bool startNow) {
  if (_state->destroyed) return AssetHandle();
  const std::string key = ProviderKey(location, type);
  auto& provider = _state->providers[key];
  // A failed provider is replaced by a new one, so loading again is a retry; one still loading or
  // already done is reused.
  if (!provider || provider->Status() == OperationStatus::Failed) {
    provider = std::make_shared<detail::AssetProvider>(_state, std::string(location), type);
    provider->SetPriority(static_cast<int>(priority));
    if (startNow)
      AssetSystem::Scheduler().StartNow(provider, _name);
    else
      AssetSystem::Scheduler().Start(provider, _name);
  }
  return AssetHandle(provider);
}

AssetHandle Package::LoadAssetAsync(std::string_view location, AssetType type, unsigned priority) {
  return Load(location, type, priority, false);
}

// Passing false leaves a new provider unstarted, which is what lets the wait choose the
// synchronous start. If an asynchronous load of the same key has already begun, the wait continues
// that one.
AssetHandle Package::LoadAssetSync(std::string_view location, AssetType type) {
  AssetHandle handle = Load(location, type, 0, false);
  handle.WaitForAsyncComplete();
  return handle;
}

// The physics mode is accepted but has no effect. The scene file goes through the same provider
// map as other assets, and the loader takes over its handle.
SceneHandle Package::LoadSceneAsync(std::string_view location, LoadSceneMode mode, LocalPhysicsMode, bool suspendLoad,
                                    unsigned priority) {
  if (_state->destroyed) return SceneHandle();
  auto file = Load(location, AssetType::Scene, priority, true);
  auto loader = std::make_shared<detail::SceneLoader>(
      std::string(location), mode == LoadSceneMode::Single ? engine::SceneMode::Single : engine::SceneMode::Additive,
      suspendLoad, std::move(file));
  // File and loader get the same priority. A newly made file provider that is still running was
  // listed first, and the stable sort keeps it ahead, so the loader steps after it in each pass.
  loader->SetPriority(static_cast<int>(priority));
  AssetSystem::Scheduler().StartNow(loader, _name);
  return SceneHandle(loader);
}

std::shared_ptr<AsyncOperation> Package::UnloadUnusedAssetsAsync() { return detail::StartUnloadUnused(_state); }

// [SECTION] The cache

std::shared_ptr<AsyncOperation> Package::ClearUnusedCacheFilesAsync() { return detail::StartCacheClean(_state); }

// [SECTION] Inspection and end

std::size_t Package::LoadedBundleCount() const {
  std::size_t count = 0;
  // Records in another state, such as those not opened yet, are left out.
  for (const auto& [name, record] : _state->bundles)
    if (record->state == BundleRecord::State::Ready) ++count;
  return count;
}

// Counts providers, so one location loaded as two types counts twice.
std::size_t Package::LoadedAssetCount() const { return _state->providers.size(); }

// Ends the package once; later calls return at once. The order matters: the flag is set first, so
// a completion callback fired by the abort that tries to load again gets a default handle instead
// of filling the cleared maps.
void Package::Destroy() {
  if (_state->destroyed) return;
  _state->destroyed = true;
  // Providers are told before the map lets go of them, because handles may still share them
  // afterwards.
  for (auto& [key, provider] : _state->providers) provider->Invalidate();
  _state->providers.clear();
  _state->bundles.clear();
  // The scheduler is touched only while the asset system is up. The abort matches the owner name
  // given in Load and LoadSceneAsync, so operations of other packages go on.
  if (AssetSystem::Initialized()) AssetSystem::Scheduler().Abort(_name, "package " + _name + " was destroyed");
}

}  // namespace assets
