// A package's loads (PackageLoad.h) and the handles that a load returns (Handles.h).
//
// Sections: the objects built from an asset's payload (text, images, sprites, atlases, entity
// templates, scene files); opening a bundle file, checked against its manifest entry as it is
// read and opened through the decryption hook when it is encrypted, synchronously or on the
// worker (an encrypted one read and checked on the worker before the hook is called, so that
// an asynchronous load costs its frames no reading or hashing; a file that fails its check is
// removed from the cache or no longer used, and with the cache's fetchAgainOnLoad fetched into the
// cache for the load, which opens it then: in later frames, or at once for a synchronous load,
// which waits for the fetch);
// AssetProvider's stages; a new manifest; the unload of unused assets; the handles' functions.
//
// Main thread only (bundles that open asynchronously do so on the asset system's worker and are
// taken in a per-frame step).
#include "platform/assets/PackageLoad.h"

#include <nlohmann/json.hpp>

#include "platform/assets/Objects.h"
#include "platform/assets/PackageOperation.h"
#include "platform/core/Try.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

namespace fs = std::filesystem;
using detail::BundleRecord;
using detail::BundleSource;
using detail::OpenedBundle;
using detail::PackageState;

// [SECTION] Objects from payloads

namespace {

// The object's name: the last segment of its location.
std::string LastSegment(std::string_view location) {
  const auto slash = location.rfind('/');
  return std::string(slash == std::string_view::npos ? location : location.substr(slash + 1));
}

// The object of an asset's payload, or an error naming what is wrong with it.
core::Result<std::shared_ptr<Object>> BuildObject(const std::string& location, AssetType type,
                                                  std::span<const std::uint8_t> payload, const std::string& source) {
  const std::string name = LastSegment(location);
  switch (type) {
    case AssetType::Text:
      return std::shared_ptr<Object>(
          std::make_shared<TextAsset>(name, std::vector<std::uint8_t>(payload.begin(), payload.end())));
    case AssetType::Texture: {
      auto texture = SHELL_TRY(DecodePng(payload, name));
      return std::shared_ptr<Object>(
          std::make_shared<TextureAsset>(name, std::make_shared<engine::Texture>(std::move(texture))));
    }
    case AssetType::Sprite: {
      auto shared = std::make_shared<engine::Texture>(SHELL_TRY(DecodePng(payload, name)));
      auto sprite = std::make_shared<engine::Sprite>();
      sprite->name = name;
      sprite->rect = {0, 0, static_cast<float>(shared->width), static_cast<float>(shared->height)};
      sprite->texture = std::move(shared);
      return std::shared_ptr<Object>(std::make_shared<SpriteAsset>(name, std::move(sprite)));
    }
    case AssetType::Atlas: {
      const auto parts = SplitAtlasPayload(payload);
      if (!parts) return core::Error("atlas " + location + " is malformed");
      auto texture = std::make_shared<engine::Texture>(SHELL_TRY(DecodePng(parts->second, name)));
      const AtlasDescription description = SHELL_TRY(ReadAtlasDescription(parts->first));
      return std::shared_ptr<Object>(SHELL_TRY(MakeAtlas(name, description, std::move(texture))));
    }
    case AssetType::Entity: {
      auto* engine = engine::Engine::Current();
      if (!engine) return core::Error("entity template " + location + " needs an engine");
      const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
      auto root = engine->BuildTemplate(text, source + ":" + location);
      if (!root) return core::Error("entity template " + location + " could not be built");
      return std::shared_ptr<Object>(std::make_shared<EntityTemplate>(name, std::move(root)));
    }
    case AssetType::Scene: {
      std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
      if (!nlohmann::json::accept(text)) return core::Error("scene " + location + " is not JSON");
      return std::shared_ptr<Object>(std::make_shared<SceneAsset>(name, std::move(text)));
    }
    case AssetType::Any:
      break;
  }
  return core::Error("asset " + location + " has no type");
}

// [SECTION] Opening bundles

// The check value a decryption hook is given: the first four bytes of the file's SHA-256.
std::uint32_t CheckValue(const BundleInfo& info) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 1 < 8 && i + 1 < info.sha256.size(); i += 2)
    value = (value << 8) | static_cast<std::uint32_t>(std::stoul(info.sha256.substr(i, 2), nullptr, 16));
  return value;
}

// The built-in copy's file when it has it whole, else (host mode) the cache's.
core::Result<BundleSource> FindBundleFile(const PackageState& state, const BundleInfo& info) {
  if (detail::InBuiltin(state, info))
    return BundleSource{state.builtinRoot / info.file, state.builtinDecryption.get(), true};
  if (detail::InCache(state, info))
    return BundleSource{detail::BundlesFolder(state.cacheRoot) / info.file, state.cacheDecryption.get(), false};
  return core::Error("bundle " + info.name + " (" + info.file + ") is in neither the built-in copy nor the cache");
}

DecryptFileInfo FileInfoOf(const BundleInfo& info, const fs::path& path) {
  return {info.name, path.string(), CheckValue(info)};
}

void MarkFailed(BundleRecord& record, std::string error) {
  record.state = BundleRecord::State::Failed;
  record.error = std::move(error);
  record.request.reset();
  record.opening.reset();
  record.reading.reset();
}

// Marks the bundle failed (a later load tries it again) and logs why.
void FailBundle(BundleRecord& record, std::string error) {
  MarkFailed(record, std::move(error));
  engine::Log::Warning("assets: " + record.error);
}

// Whether a load may fetch the record's file again: a host-mode package whose cache asks for it,
// once per record (a file that fails again after its fetch fails the load).
bool MayFetchAgain(const PackageState& state, const BundleRecord& record) {
  return state.fetchAgainOnLoad && state.mode == PlayMode::Host && state.remote && !record.fetchedAgain;
}

// The tries and the time-out without a byte of a file fetched again, as the content update's.
constexpr int kFetchTries = 3;
constexpr int kFetchTimeoutSeconds = 60;

// Fetches the record's file into the cache for the load that needs it; the record is Loading
// until the fetch ends (PollBundle).
void FetchAgain(PackageState& state, BundleRecord& record) {
  record.fetchedAgain = true;
  record.request.reset();
  record.opening.reset();
  record.reading.reset();
  record.state = BundleRecord::State::Loading;
  record.fetch = std::make_shared<Downloader>(state.name, std::vector<BundleInfo>{record.info}, state.cacheRoot,
                                              state.remote, Downloader::Options{1, kFetchTries, kFetchTimeoutSeconds},
                                              detail::NoteEntered(state.weak_from_this()));
  engine::Log::Warning("assets: fetching " + record.info.file + " (bundle " + record.info.name +
                       ") from the content server for the load that needs it");
  record.fetch->BeginDownload();
}

// A bundle whose file failed its check: a cached file is removed, so the next downloader fetches
// it again; a built-in one is not used again. Either way the package lists it as damaged, and a
// package that fetches again on load (Services.h) fetches it into the cache now.
void FailDamaged(PackageState& state, BundleRecord& record, const std::string& why) {
  const std::string& file = record.info.file;
  const std::string bundle = " (bundle " + record.info.name + ") ";
  const bool fetch = MayFetchAgain(state, record);
  if (record.source.builtin) {
    state.builtinFiles.erase(file);
    engine::Log::Error("assets: the built-in copy's " + file + bundle + "fails its check: " + why +
                       (fetch ? "; it is fetched into the cache instead" : ""));
  } else {
    std::error_code ignored;
    fs::remove_all(record.source.path, ignored);
    state.cacheFiles.erase(file);
    engine::Log::Error("assets: the cached " + file + bundle + "fails its check (" + why + "); removed, so that it is " +
                       (fetch ? "fetched again now" : "downloaded again"));
  }
  state.damaged.push_back({file, record.source.builtin, false});
  if (fetch) return FetchAgain(state, record);
  state.unrepaired.push_back(file);
  MarkFailed(record, "bundle " + record.info.name + ": its file " + file + " fails its check (" + why + ")");
}

// Reads, checks and opens a plain bundle file (any thread).
OpenedBundle OpenPlain(const fs::path& path, const BundleInfo& info) {
  auto file = detail::ReadCheckedFile(path, info.size, info.sha256);
  if (!file.ok()) return {nullptr, file.fault, std::move(file.error)};
  auto opened = AssetBundle::LoadFromMemory(std::move(file.bytes));
  if (!opened) return {nullptr, detail::FileFault::None, opened.error()};
  return {std::move(*opened), detail::FileFault::None, {}};
}

// Takes an opened plain bundle, or why it could not be opened.
void TakeOpened(PackageState& state, BundleRecord& record, OpenedBundle opened) {
  if (opened.fault != detail::FileFault::None) return FailDamaged(state, record, opened.error);
  if (!opened.bundle) return FailBundle(record, "bundle " + record.info.name + ": " + opened.error);
  record.bundle = std::move(opened.bundle);
  record.state = BundleRecord::State::Ready;
}

// Takes what a decryption hook returned: an open bundle or an opening under way.
void TakeDecryptResult(BundleRecord& record, DecryptResult result) {
  record.stream = std::move(result.managedStream);
  if (result.result) {
    record.bundle = std::move(result.result);
    record.state = BundleRecord::State::Ready;
  } else if (result.createRequest) {
    record.request = std::move(result.createRequest);
    record.state = BundleRecord::State::Loading;
  } else {
    FailBundle(record, "bundle " + record.info.name + ": the decryption hook gave no bundle");
  }
}

// Hands an encrypted bundle's checked bytes to its hook, which may take them to decrypt in place.
void OpenEncrypted(BundleRecord& record, std::vector<std::uint8_t> bytes, bool async) {
  try {
    auto info = FileInfoOf(record.info, record.source.path);
    info.fileData = bytes;
    info.fileBytes = &bytes;
    IDecryptionServices* hook = record.source.decryption;
    TakeDecryptResult(record, async ? hook->LoadAssetBundleAsync(info) : hook->LoadAssetBundle(info));
  } catch (const std::exception& e) {
    FailBundle(record, "bundle " + record.info.name + ": " + e.what());
  }
}

// An encrypted bundle: its stored bytes read and checked (on the worker when asynchronous, so
// the calling frame neither reads nor hashes them), then opened by the hook.
void BeginEncrypted(PackageState& state, BundleRecord& record, bool async) {
  if (!record.source.decryption)
    return FailBundle(record, "bundle " + record.info.name + " is encrypted and no decryption hook was given");
  if (async) {
    record.reading = std::make_shared<detail::Slot<detail::CheckedFile>>();
    detail::Worker::Shared().Post([slot = record.reading, path = record.source.path, size = record.info.size,
                                   sha256 = record.info.sha256] { slot->Put(detail::ReadCheckedFile(path, size, sha256)); });
    record.state = BundleRecord::State::Loading;
    return;
  }
  auto file = detail::ReadCheckedFile(record.source.path, record.info.size, record.info.sha256);
  if (!file.ok()) return FailDamaged(state, record, file.error);
  OpenEncrypted(record, std::move(file.bytes), false);
}

// Starts opening a bundle (a plain one on the worker when asynchronous).
void BeginBundle(PackageState& state, BundleRecord& record, bool async) {
  record.error.clear();
  const auto found = FindBundleFile(state, record.info);
  if (!found && MayFetchAgain(state, record)) return FetchAgain(state, record);
  if (!found) {
    state.unrepaired.push_back(record.info.file);
    return FailBundle(record, found.error());
  }
  record.source = *found;
  if (record.info.encrypted) return BeginEncrypted(state, record, async);
  if (!async) return TakeOpened(state, record, OpenPlain(record.source.path, record.info));
  record.opening = std::make_shared<detail::Slot<OpenedBundle>>();
  detail::Worker::Shared().Post([slot = record.opening, path = record.source.path, info = record.info] {
    slot->Put(OpenPlain(path, info));
  });
  record.state = BundleRecord::State::Loading;
}

// Takes a hook's asynchronous opening; with `wait`, blocks until it is done.
void PollRequest(BundleRecord& record, bool wait) {
  if (wait)
    record.request->WaitForCompletion();
  else if (!record.request->IsDone())
    return;
  if (record.request->assetBundle()) {
    record.bundle = record.request->assetBundle();
    record.request.reset();
    record.state = BundleRecord::State::Ready;
  } else {
    FailBundle(record, "bundle " + record.info.name + ": " +
                           (record.request->error().empty() ? "no bundle came out" : record.request->error()));
  }
}

void PollBundle(PackageState& state, BundleRecord& record, bool wait);

// Takes the end of a fetch for a load: the file is opened from the cache then, or the load fails
// with the fetch's error. With `wait`, blocks until the fetch has ended.
void PollFetch(PackageState& state, BundleRecord& record, bool wait) {
  if (wait) record.fetch->WaitForAsyncComplete();
  if (!record.fetch->IsDone()) return;
  const auto fetch = std::exchange(record.fetch, nullptr);
  if (fetch->Status() != OperationStatus::Succeed) {
    state.unrepaired.push_back(record.info.file);
    return FailBundle(record, "bundle " + record.info.name + ": its file " + record.info.file +
                                  " could not be fetched again: " + fetch->Error());
  }
  engine::Log::Info("assets: " + record.info.file + " (bundle " + record.info.name + ") fetched again");
  BeginBundle(state, record, !wait);
  PollBundle(state, record, wait);
}

// Takes the result of an asynchronous opening; with `wait`, blocks until there is one.
void PollBundle(PackageState& state, BundleRecord& record, bool wait) {
  if (record.state != BundleRecord::State::Loading) return;
  if (record.fetch) return PollFetch(state, record, wait);
  if (record.reading) {
    auto file = wait ? std::optional<detail::CheckedFile>(record.reading->Wait()) : record.reading->TryTake();
    if (!file) return;
    record.reading.reset();
    if (!file->ok()) {
      FailDamaged(state, record, file->error);
      return PollBundle(state, record, wait);
    }
    OpenEncrypted(record, std::move(file->bytes), true);
    if (record.state != BundleRecord::State::Loading) return;
  }
  if (record.request) return PollRequest(record, wait);
  auto opened = wait ? std::optional<OpenedBundle>(record.opening->Wait()) : record.opening->TryTake();
  if (!opened) return;
  record.opening.reset();
  TakeOpened(state, record, std::move(*opened));
  PollBundle(state, record, wait);  // a fetch, when the file failed its check
}

}  // namespace

namespace detail {

// [SECTION] AssetProvider: find the asset, claim its bundle, then build the object

void AssetProvider::Begin(bool async) {
  auto state = _state.lock();
  if (!state || state->destroyed) return Fail("the package is gone");
  const auto info = FindAsset(*state);
  if (!info) return Fail(info.error());
  _type = (*info)->type;
  if (state->mode == PlayMode::EditorSimulation) return;  // read in Advance
  ClaimBundle(*state, (*info)->bundle, async);
}

core::Result<const AssetInfo*> AssetProvider::FindAsset(const PackageState& state) const {
  if (!state.manifest) return core::Error("package " + state.name + " has no manifest yet");
  const AssetInfo* info = state.manifest->FindAsset(_location);
  if (!info) return core::Error("package " + state.name + " has no asset at " + _location);
  if (_requested != AssetType::Any && _requested != info->type)
    return core::Error("asset " + _location + " is a " + std::string(AssetTypeName(info->type)) + ", not a " +
                       std::string(AssetTypeName(_requested)));
  return info;
}

void AssetProvider::ClaimBundle(PackageState& state, const std::string& bundle, bool async) {
  auto& slot = state.bundles[bundle];
  if (!slot) {
    slot = std::make_shared<BundleRecord>();
    if (const BundleInfo* info = state.manifest->FindBundle(bundle)) slot->info = *info;
  }
  record = slot;
  ++record->users;
  if (record->state == BundleRecord::State::Idle || record->state == BundleRecord::State::Failed) {
    record->fetchedAgain = false;  // a new attempt may fetch once more (the network may be back)
    BeginBundle(state, *record, async);
  }
}

void AssetProvider::Advance(bool wait) {
  if (IsDone()) return;
  auto state = _state.lock();
  if (!state || state->destroyed) return Fail("the package is gone");
  try {
    if (state->mode == PlayMode::EditorSimulation) return ReadSource(*state);
    TakeFromBundle(*state, wait);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void AssetProvider::ReadSource(const PackageState& state) {
  const auto it = state.editorSources.find(_location);
  if (it == state.editorSources.end()) return Fail("no source file for " + _location);
  const auto payload = AssetPayload(it->second);
  if (!payload) return Fail(payload.error());
  auto object = BuildObject(_location, _type, *payload, it->second.file.string());
  if (!object) return Fail(object.error());
  Succeed(std::move(object).value());
}

void AssetProvider::TakeFromBundle(PackageState& state, bool wait) {
  PollBundle(state, *record, wait);
  if (record->state == BundleRecord::State::Loading) {
    SetProgress(0.5f);
    return;
  }
  if (record->state == BundleRecord::State::Failed) return Fail(record->error);
  const AssetBundle::Entry* entry = record->bundle->Find(_location);
  if (!entry) return Fail("bundle " + record->info.name + " has no asset " + _location);
  if (entry->type != _type) return Fail("bundle " + record->info.name + " holds " + _location + " as another type");
  auto object = BuildObject(_location, _type, record->bundle->Payload(*entry), record->info.file);
  if (!object) return Fail(object.error());
  Succeed(std::move(object).value());
}

// [SECTION] A new manifest

namespace {

// The bundle file that holds `location` in `manifest` ("" when it holds no such asset).
std::string FileHolding(const Manifest* manifest, std::string_view location) {
  const AssetInfo* asset = manifest ? manifest->FindAsset(location) : nullptr;
  const BundleInfo* bundle = asset ? manifest->FindBundle(asset->bundle) : nullptr;
  return bundle ? bundle->file : std::string();
}

}  // namespace

void ReplaceManifest(PackageState& state, std::shared_ptr<const Manifest> manifest) {
  const Manifest* old = state.manifest.get();
  for (auto it = state.providers.begin(); it != state.providers.end();) {
    const std::string after = FileHolding(manifest.get(), it->second->Location());
    if (!after.empty() && after == FileHolding(old, it->second->Location())) {
      ++it;
      continue;
    }
    it->second->Retire("package " + state.name + " changed to version " + manifest->version);
    it = state.providers.erase(it);
  }
  for (auto it = state.bundles.begin(); it != state.bundles.end();) {
    const BundleInfo* info = manifest->FindBundle(it->first);
    if (info && info->file == it->second->info.file)
      ++it;
    else
      it = state.bundles.erase(it);
  }
  state.manifest = std::move(manifest);
}

// [SECTION] The unload of unused assets

namespace {

// Frees, in its first per-frame step, the assets no handle holds and then the bundles no loaded
// asset needs (a bundle still opening stays).
class UnloadOperation final : public PackageOperation<> {
 public:
  using PackageOperation::PackageOperation;

 protected:
  void InternalUpdate() override {
    DropUnheldAssets();
    DropUnusedBundles();
    Succeed();
  }

 private:
  void DropUnheldAssets() {
    auto& providers = State().providers;
    for (auto it = providers.begin(); it != providers.end();) {
      auto& provider = *it->second;
      if (provider.refCount <= 0 && provider.IsDone()) {
        provider.DropBundle();
        it = providers.erase(it);
      } else {
        ++it;
      }
    }
  }
  void DropUnusedBundles() {
    auto& bundles = State().bundles;
    for (auto it = bundles.begin(); it != bundles.end();) {
      if (it->second->users <= 0 && it->second->state != BundleRecord::State::Loading)
        it = bundles.erase(it);
      else
        ++it;
    }
  }
};

}  // namespace

std::shared_ptr<AsyncOperation> StartUnloadUnused(std::shared_ptr<PackageState> state) {
  const std::string name = state->name;
  return StartOnScheduler<AsyncOperation>(std::make_shared<UnloadOperation>(std::move(state)), name);
}

}  // namespace detail

}  // namespace assets

// [SECTION] Handles

namespace assets {

struct AssetHandle::Record {
  explicit Record(std::shared_ptr<detail::AssetProvider> p) : provider(std::move(p)) { ++provider->refCount; }
  ~Record() { Release(); }
  void Release() {
    if (released) return;
    released = true;
    --provider->refCount;
  }
  std::shared_ptr<detail::AssetProvider> provider;
  bool released = false;
};

AssetHandle::AssetHandle(std::shared_ptr<detail::AssetProvider> provider)
    : _record(provider ? std::make_shared<Record>(std::move(provider)) : nullptr) {}

bool AssetHandle::IsValid() const { return _record && !_record->released && !_record->provider->invalid; }

OperationStatus AssetHandle::Status() const {
  return IsValid() ? _record->provider->Status() : OperationStatus::None;
}
bool AssetHandle::IsDone() const { return !IsValid() || _record->provider->IsDone(); }
float AssetHandle::Progress() const { return IsValid() ? _record->provider->Progress() : 0.0f; }

std::string AssetHandle::LastError() const {
  if (!_record) return "no load";
  if (_record->released) return "the handle was released";
  if (_record->provider->invalid) return "its package was destroyed";
  return _record->provider->Error();
}

void AssetHandle::WaitForAsyncComplete() {
  if (IsValid()) _record->provider->WaitForAsyncComplete();
}

std::shared_ptr<Object> AssetHandle::AssetObject() const {
  if (!_record || _record->released) return nullptr;
  return _record->provider->object;
}

void AssetHandle::Release() {
  if (_record) _record->Release();
}

void AssetHandle::OnCompleted(std::function<void(AssetHandle&)> callback) {
  if (!callback) return;
  if (!IsValid()) {
    callback(*this);
    return;
  }
  _record->provider->OnCompleted([copy = *this, callback = std::move(callback)](AsyncOperation&) mutable { callback(copy); });
}

SceneHandle::SceneHandle(std::shared_ptr<detail::SceneLoader> loader)
    : _loader(std::move(loader)), _released(std::make_shared<bool>(false)) {}

bool SceneHandle::IsValid() const { return _loader && !*_released; }
OperationStatus SceneHandle::Status() const { return _loader ? _loader->Status() : OperationStatus::None; }
bool SceneHandle::IsDone() const { return !_loader || _loader->IsDone(); }
float SceneHandle::Progress() const { return _loader ? _loader->Progress() : 0.0f; }
std::string SceneHandle::LastError() const { return _loader ? _loader->Error() : "no load"; }
std::string SceneHandle::SceneName() const { return _loader ? _loader->location : std::string(); }

engine::Scene* SceneHandle::SceneObject() const {
  auto* engine = engine::Engine::Current();
  if (!_loader || !_loader->scene || !engine) return nullptr;
  for (const auto& scene : engine->Scenes())
    if (scene.get() == _loader->scene) return scene.get();
  return nullptr;
}

void SceneHandle::UnSuspend() {
  if (_loader) _loader->UnSuspend();
}

void SceneHandle::OnCompleted(std::function<void(SceneHandle&)> callback) {
  if (!callback) return;
  if (!_loader) {
    callback(*this);
    return;
  }
  _loader->OnCompleted([copy = *this, callback = std::move(callback)](AsyncOperation&) mutable { callback(copy); });
}

void SceneHandle::Release() {
  if (_released) *_released = true;
}

}  // namespace assets
