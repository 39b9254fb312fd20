#include "platform/assets/Package.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/Worker.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets {

namespace fs = std::filesystem;
using detail::BundleRecord;
using detail::PackageState;

// [SECTION] Cache helpers

namespace detail {

std::unordered_map<std::string, std::uint64_t> ScanFolder(const fs::path& folder) {
  std::unordered_map<std::string, std::uint64_t> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    const auto size = it->file_size(e);
    if (!e) files.emplace(it->path().filename().string(), size);
  }
  return files;
}

bool WriteFileAtomically(const fs::path& file, const fs::path& tempFolder, std::string_view bytes, std::string* error) {
  std::error_code e;
  fs::create_directories(tempFolder, e);
  fs::create_directories(file.parent_path(), e);
  const fs::path temp = tempFolder / (file.filename().string() + ".writing");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      fs::remove(temp, e);
      return false;
    }
  }
  fs::rename(temp, file, e);
  if (e) {
    if (error) *error = "cannot move " + temp.string() + " into place: " + e.message();
    fs::remove(temp, e);
    return false;
  }
  return true;
}

std::string WithTimeStamp(const std::string& url) {
  const auto* engine = engine::Engine::Current();
  const long long ms = engine ? std::chrono::duration_cast<std::chrono::milliseconds>(engine->GetClock().UtcNow()).count()
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(ms);
}

}  // namespace detail

// [SECTION] Objects from payloads

namespace {

std::string LastSegment(std::string_view location) {
  const auto slash = location.rfind('/');
  return std::string(slash == std::string_view::npos ? location : location.substr(slash + 1));
}

std::shared_ptr<Object> BuildObject(const std::string& location, AssetType type, std::span<const std::uint8_t> payload,
                                    const std::string& source) {
  const std::string name = LastSegment(location);
  std::string error;
  switch (type) {
    case AssetType::Text:
      return std::make_shared<TextAsset>(name, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    case AssetType::Texture: {
      auto texture = DecodePng(payload, name, &error);
      if (!texture) throw std::runtime_error(error);
      return std::make_shared<TextureAsset>(name, std::make_shared<engine::Texture>(std::move(*texture)));
    }
    case AssetType::Sprite: {
      auto texture = DecodePng(payload, name, &error);
      if (!texture) throw std::runtime_error(error);
      auto shared = std::make_shared<engine::Texture>(std::move(*texture));
      auto sprite = std::make_shared<engine::Sprite>();
      sprite->name = name;
      sprite->rect = {0, 0, static_cast<float>(shared->width), static_cast<float>(shared->height)};
      sprite->texture = std::move(shared);
      return std::make_shared<SpriteAsset>(name, std::move(sprite));
    }
    case AssetType::Atlas: {
      const auto parts = SplitAtlasPayload(payload);
      if (!parts) throw std::runtime_error("atlas " + location + " is malformed");
      auto texture = DecodePng(parts->second, name, &error);
      if (!texture) throw std::runtime_error(error);
      return MakeAtlas(name, ReadAtlasDescription(parts->first), std::make_shared<engine::Texture>(std::move(*texture)));
    }
    case AssetType::Entity: {
      auto* engine = engine::Engine::Current();
      if (!engine) throw std::runtime_error("entity template " + location + " needs an engine");
      const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
      auto root = engine->BuildTemplate(text, source + ":" + location);
      if (!root) throw std::runtime_error("entity template " + location + " could not be built");
      return std::make_shared<EntityTemplate>(name, std::move(root));
    }
    case AssetType::Scene: {
      std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
      if (!nlohmann::json::accept(text)) throw std::runtime_error("scene " + location + " is not JSON");
      return std::make_shared<SceneAsset>(name, std::move(text));
    }
    case AssetType::Any:
      break;
  }
  throw std::runtime_error("asset " + location + " has no type");
}

std::uint32_t CheckValue(const BundleInfo& info) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 1 < 8 && i + 1 < info.sha256.size(); i += 2)
    value = (value << 8) | static_cast<std::uint32_t>(std::stoul(info.sha256.substr(i, 2), nullptr, 16));
  return value;
}

// Where a bundle's file is, and the hook that opens it when it is encrypted.
struct BundleSource {
  fs::path path;
  IDecryptionServices* decryption = nullptr;
  std::string error;
};

BundleSource FindBundleFile(const PackageState& state, const BundleInfo& info) {
  BundleSource source;
  if (auto it = state.builtinFiles.find(info.file); it != state.builtinFiles.end() && it->second == info.size) {
    source.path = state.builtinRoot / info.file;
    source.decryption = state.builtinDecryption.get();
  } else if (auto c = state.cacheFiles.find(info.file);
             state.mode == PlayMode::Host && c != state.cacheFiles.end() && c->second == info.size) {
    source.path = detail::BundlesFolder(state.cacheRoot) / info.file;
    source.decryption = state.cacheDecryption.get();
  } else {
    source.error = "bundle " + info.name + " (" + info.file + ") is in neither the built-in copy nor the cache";
  }
  return source;
}

DecryptFileInfo FileInfoOf(const BundleInfo& info, const fs::path& path) {
  return {info.name, path.string(), CheckValue(info)};
}

void FailBundle(BundleRecord& record, std::string error) {
  record.state = BundleRecord::State::Failed;
  record.error = std::move(error);
  record.request.reset();
  engine::Log::Warning("assets: " + record.error);
}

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

// Starts opening a bundle (asynchronously where it can).
void BeginBundle(const PackageState& state, BundleRecord& record, bool async) {
  record.error.clear();
  const BundleSource source = FindBundleFile(state, record.info);
  if (!source.error.empty()) return FailBundle(record, source.error);
  if (record.info.encrypted) {
    if (!source.decryption)
      return FailBundle(record, "bundle " + record.info.name + " is encrypted and no decryption hook was given");
    try {
      const auto info = FileInfoOf(record.info, source.path);
      TakeDecryptResult(record, async ? source.decryption->LoadAssetBundleAsync(info) : source.decryption->LoadAssetBundle(info));
    } catch (const std::exception& e) {
      FailBundle(record, "bundle " + record.info.name + ": " + e.what());
    }
    return;
  }
  if (async) {
    record.request = AssetBundle::LoadFromFileAsync(source.path);
    record.state = BundleRecord::State::Loading;
    return;
  }
  std::string error;
  record.bundle = AssetBundle::LoadFromFile(source.path, &error);
  if (record.bundle)
    record.state = BundleRecord::State::Ready;
  else
    FailBundle(record, "bundle " + record.info.name + ": " + error);
}

// Takes the result of an asynchronous opening; with `wait`, blocks until there is one.
void PollBundle(BundleRecord& record, bool wait) {
  if (record.state != BundleRecord::State::Loading) return;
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

std::string ProviderKey(std::string_view location, AssetType type) {
  return std::string(location) + '\n' + std::string(AssetTypeName(type));
}

}  // namespace

// [SECTION] Asset loads

namespace detail {

// One loaded (or loading) asset of a package, shared by the handles of that location and type.
class AssetProvider : public AsyncOperation {
 public:
  AssetProvider(std::shared_ptr<PackageState> state, std::string location, AssetType requested)
      : _state(std::move(state)), _location(std::move(location)), _requested(requested) {}

  int refCount = 0;
  bool invalid = false;
  std::shared_ptr<Object> object;
  std::shared_ptr<BundleRecord> record;  // the bundle it needs, while it holds a use of it

  // Ends the load because its package is gone.
  void Invalidate() {
    invalid = true;
    DropBundle();
  }
  void DropBundle() {
    if (record) --record->users;
    record.reset();
  }

 protected:
  void InternalStart() override { Begin(true); }
  void InternalStartSync() override { Begin(false); }
  void InternalUpdate() override { Advance(false); }
  void InternalWaitForComplete() override { Advance(true); }

 private:
  void Begin(bool async) {
    auto state = _state.lock();
    if (!state || state->destroyed) return Fail("the package is gone");
    if (!state->manifest) return Fail("package " + state->name + " has no manifest yet");
    const AssetInfo* info = state->manifest->FindAsset(_location);
    if (!info) return Fail("package " + state->name + " has no asset at " + _location);
    if (_requested != AssetType::Any && _requested != info->type)
      return Fail("asset " + _location + " is a " + std::string(AssetTypeName(info->type)) + ", not a " +
                  std::string(AssetTypeName(_requested)));
    _type = info->type;
    if (state->mode == PlayMode::EditorSimulation) return;  // read in Advance
    auto& slot = state->bundles[info->bundle];
    if (!slot) {
      slot = std::make_shared<BundleRecord>();
      if (const BundleInfo* bundle = state->manifest->FindBundle(info->bundle)) slot->info = *bundle;
    }
    record = slot;
    ++record->users;
    if (record->state == BundleRecord::State::Idle || record->state == BundleRecord::State::Failed)
      BeginBundle(*state, *record, async);
  }

  void Advance(bool wait) {
    if (IsDone()) return;
    auto state = _state.lock();
    if (!state || state->destroyed) return Fail("the package is gone");
    try {
      if (state->mode == PlayMode::EditorSimulation) {
        const auto it = state->editorSources.find(_location);
        if (it == state->editorSources.end()) return Fail("no source file for " + _location);
        const auto payload = AssetPayload(it->second);
        return Succeed(BuildObject(_location, _type, payload, it->second.file.string()));
      }
      PollBundle(*record, wait);
      if (record->state == BundleRecord::State::Loading) {
        SetProgress(0.5f);
        return;
      }
      if (record->state == BundleRecord::State::Failed) return Fail(record->error);
      const AssetBundle::Entry* entry = record->bundle->Find(_location);
      if (!entry) return Fail("bundle " + record->info.name + " has no asset " + _location);
      if (entry->type != _type) return Fail("bundle " + record->info.name + " holds " + _location + " as another type");
      Succeed(BuildObject(_location, _type, record->bundle->Payload(*entry), record->info.file));
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  void Succeed(std::shared_ptr<Object> loaded) {
    object = std::move(loaded);
    Finish(OperationStatus::Succeed);
  }
  void Fail(const std::string& error) {
    DropBundle();
    engine::Log::Warning("assets: cannot load " + _location + ": " + error);
    Finish(OperationStatus::Failed, error);
  }

  std::weak_ptr<PackageState> _state;
  std::string _location;
  AssetType _requested;
  AssetType _type = AssetType::Any;
};

// One scene load: the scene file as an asset, then the scene built into the engine.
class SceneLoader : public AsyncOperation {
 public:
  SceneLoader(std::string location, engine::SceneMode mode, bool suspend, AssetHandle file)
      : location(std::move(location)), _mode(mode), _suspend(suspend), _file(std::move(file)) {}

  std::string location;
  engine::Scene* scene = nullptr;
  void UnSuspend() { _suspend = false; }

 protected:
  void InternalUpdate() override {
    if (!_file.IsValid()) return Finish(OperationStatus::Failed, _file.LastError());
    if (!_file.IsDone()) {
      SetProgress(_file.Progress() * 0.9f);
      return;
    }
    if (_file.Status() != OperationStatus::Succeed) return Finish(OperationStatus::Failed, _file.LastError());
    if (_suspend) {
      SetProgress(0.9f);
      return;
    }
    auto* engine = engine::Engine::Current();
    auto asset = _file.GetAssetObject<SceneAsset>();
    if (!engine || !asset) return Finish(OperationStatus::Failed, "scene " + location + " cannot be built");
    scene = engine->LoadSceneFromText(location, asset->text(), _mode, location);
    _file.Release();
    Finish(OperationStatus::Succeed);
  }
  void InternalAbort() override { _file.Release(); }

 private:
  engine::SceneMode _mode;
  bool _suspend;
  AssetHandle _file;
};

}  // namespace detail

// [SECTION] Package operations

namespace {

// An operation whose steps are given as functions (one per package operation kind).
class StepOperation : public AsyncOperation {
 public:
  std::function<void(StepOperation&)> start, update;
  void Done(OperationStatus status, std::string error = {}) { Finish(status, std::move(error)); }

 protected:
  void InternalStart() override {
    if (start) start(*this);
  }
  void InternalUpdate() override {
    if (update) update(*this);
  }
};

class VersionOperation : public RequestPackageVersionOperation {
 public:
  std::function<void(VersionOperation&)> start, update;
  void Done(OperationStatus status, std::string error = {}) { Finish(status, std::move(error)); }
  void SetVersion(std::string version) { _version = std::move(version); }

 protected:
  void InternalStart() override {
    if (start) start(*this);
  }
  void InternalUpdate() override {
    if (update) update(*this);
  }
};

std::shared_ptr<StepOperation> Failed(const std::string& owner, std::string error) {
  auto op = std::make_shared<StepOperation>();
  op->start = [error](StepOperation& self) { self.Done(OperationStatus::Failed, error); };
  AssetSystem::Scheduler().Start(op, owner);
  return op;
}

// Tries a list of addresses one after the other; `done(ok, body, error)` at the end.
struct FetchChain {
  std::vector<std::string> urls;
  int timeout = 60;
  std::size_t next = 0;
  std::shared_ptr<detail::TextFetch> current;
  std::string errors;

  // False while running; true once it has ended (then `ok` and `body`).
  bool Poll(bool& ok, std::string& body) {
    if (!current) {
      if (next >= urls.size()) {
        ok = false;
        return true;
      }
      current = detail::FetchText(urls[next++], timeout);
    }
    if (!current->IsDone()) return false;
    if (current->Ok()) {
      ok = true;
      body = current->Body();
      return true;
    }
    errors += (errors.empty() ? "" : "; ") + current->Error();
    current.reset();
    return Poll(ok, body);
  }
};

std::vector<std::string> Addresses(IRemoteServices& remote, const std::string& fileName, bool timeStamp) {
  std::vector<std::string> urls{remote.GetRemoteMainURL(fileName)};
  const std::string fallback = remote.GetRemoteFallbackURL(fileName);
  if (fallback != urls.front()) urls.push_back(fallback);
  if (timeStamp)
    for (auto& url : urls) url = detail::WithTimeStamp(url);
  return urls;
}

std::optional<std::string> ReadText(const fs::path& file) {
  std::string error;
  auto bytes = ReadWholeFile(file, &error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Package::Package(std::string name) : _name(std::move(name)), _state(std::make_shared<PackageState>()) {
  _state->name = _name;
}

Package::~Package() = default;

OperationStatus Package::InitializeStatus() const { return _state->initStatus; }
PlayMode Package::Mode() const { return _state->mode; }
std::filesystem::path Package::CacheRoot() const { return _state->cacheRoot; }
std::filesystem::path Package::BuiltinRoot() const { return _state->builtinRoot; }
bool Package::IsDestroyed() const { return _state->destroyed; }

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

std::shared_ptr<RequestPackageVersionOperation> Package::RequestPackageVersionAsync(bool appendTimeTicks, int timeout) {
  auto op = std::make_shared<VersionOperation>();
  auto chain = std::make_shared<FetchChain>();
  op->start = [state = _state, chain, appendTimeTicks, timeout](VersionOperation& self) {
    if (state->destroyed || state->initStatus != OperationStatus::Succeed)
      return self.Done(OperationStatus::Failed, "package " + state->name + " is not initialised");
    if (state->mode == PlayMode::EditorSimulation) {
      self.SetVersion(state->manifest->version);
      return self.Done(OperationStatus::Succeed);
    }
    if (state->mode == PlayMode::Offline) {
      const auto text = ReadText(state->builtinRoot / VersionFileName(state->name));
      if (!text) return self.Done(OperationStatus::Failed, "the built-in copy has no version file");
      try {
        self.SetVersion(ReadVersionText(*text));
        return self.Done(OperationStatus::Succeed);
      } catch (const std::exception& e) {
        return self.Done(OperationStatus::Failed, e.what());
      }
    }
    chain->urls = Addresses(*state->remote, VersionFileName(state->name), appendTimeTicks);
    chain->timeout = timeout;
  };
  op->update = [state = _state, chain](VersionOperation& self) {
    bool ok = false;
    std::string body;
    if (!chain->Poll(ok, body)) return;
    if (!ok) return self.Done(OperationStatus::Failed, "version request failed: " + chain->errors);
    try {
      self.SetVersion(ReadVersionText(body));
      self.Done(OperationStatus::Succeed);
    } catch (const std::exception& e) {
      self.Done(OperationStatus::Failed, e.what());
    }
  };
  AssetSystem::Scheduler().Start(op, _name);
  return op;
}

namespace {

// A manifest file's text verified and read on the worker.
struct ManifestOutcome {
  std::shared_ptr<Manifest> manifest;
  std::string error;
};

ManifestOutcome CheckManifest(const std::string& text, const std::optional<crypto::Ed25519PublicKey>& key,
                              const std::string& package, const std::string& version) {
  ManifestOutcome outcome;
  try {
    if (!key) throw ManifestError("manifest: no usable manifest public key is set");
    auto manifest = std::make_shared<Manifest>(ReadManifest(text, *key));
    if (manifest->package != package || manifest->version != version)
      throw ManifestError("manifest: it is for " + manifest->package + " " + manifest->version);
    outcome.manifest = std::move(manifest);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace

std::shared_ptr<AsyncOperation> Package::UpdatePackageManifestAsync(std::string packageVersion, int timeout) {
  auto op = std::make_shared<StepOperation>();
  struct Progress {
    std::optional<crypto::Ed25519PublicKey> key;
    std::shared_ptr<detail::Slot<ManifestOutcome>> local;   // cache, then built-in copy
    FetchChain chain;
    bool fetching = false;
    std::shared_ptr<detail::Slot<ManifestOutcome>> remote;  // the downloaded text
    std::string body;
  };
  auto progress = std::make_shared<Progress>();
  op->start = [state = _state, progress, packageVersion, timeout](StepOperation& self) {
    if (state->destroyed || state->initStatus != OperationStatus::Succeed)
      return self.Done(OperationStatus::Failed, "package " + state->name + " is not initialised");
    if (state->mode == PlayMode::EditorSimulation) return self.Done(OperationStatus::Succeed);
    if (!IsSafeFileName(packageVersion)) return self.Done(OperationStatus::Failed, "unusable version text");
    try {
      progress->key = PublicKeyFromBase64(AssetSystem::ManifestPublicKey());
    } catch (const std::exception&) {
    }
    progress->chain.timeout = timeout;
    const std::string fileName = ManifestFileName(state->name, packageVersion);
    const fs::path cached = state->mode == PlayMode::Host ? detail::ManifestsFolder(state->cacheRoot) / fileName : fs::path();
    progress->local = std::make_shared<detail::Slot<ManifestOutcome>>();
    detail::Worker::Shared().Post([slot = progress->local, key = progress->key, cached, builtin = state->builtinRoot / fileName,
                                   package = state->name, packageVersion] {
      ManifestOutcome outcome;
      if (!cached.empty())
        if (auto text = ReadText(cached)) {
          outcome = CheckManifest(*text, key, package, packageVersion);
          if (outcome.manifest) return slot->Put(std::move(outcome));
          engine::Log::Warning("assets: the cached " + cached.filename().string() + " is refused (" + outcome.error + ")");
          std::error_code ignored;
          fs::remove(cached, ignored);
        }
      if (auto text = ReadText(builtin)) {
        outcome = CheckManifest(*text, key, package, packageVersion);
        if (!outcome.manifest) engine::Log::Warning("assets: the built-in " + builtin.filename().string() + " is refused");
      } else {
        outcome.error = "the built-in copy has no " + builtin.filename().string();
      }
      slot->Put(std::move(outcome));
    });
  };
  op->update = [state = _state, progress, packageVersion](StepOperation& self) {
    const std::string fileName = ManifestFileName(state->name, packageVersion);
    if (progress->local) {
      auto local = progress->local->TryTake();
      if (!local) return;
      progress->local.reset();
      if (local->manifest) {
        state->manifest = std::move(local->manifest);
        return self.Done(OperationStatus::Succeed);
      }
      if (state->mode != PlayMode::Host) return self.Done(OperationStatus::Failed, local->error);
      progress->chain.urls = Addresses(*state->remote, fileName, false);
      progress->fetching = true;
    }
    if (progress->fetching) {
      bool ok = false;
      if (!progress->chain.Poll(ok, progress->body)) return;
      progress->fetching = false;
      if (!ok) return self.Done(OperationStatus::Failed, "manifest request failed: " + progress->chain.errors);
      progress->remote = std::make_shared<detail::Slot<ManifestOutcome>>();
      detail::Worker::Shared().Post([slot = progress->remote, key = progress->key, body = progress->body,
                                     package = state->name, packageVersion] {
        slot->Put(CheckManifest(body, key, package, packageVersion));
      });
    }
    if (!progress->remote) return;
    auto remote = progress->remote->TryTake();
    if (!remote) return;
    progress->remote.reset();
    if (!remote->manifest) {
      engine::Log::Error("assets: the downloaded manifest of " + state->name + " " + packageVersion +
                         " is refused: " + remote->error);
      return self.Done(OperationStatus::Failed, remote->error);
    }
    state->manifest = std::move(remote->manifest);
    std::string error;
    if (!detail::WriteFileAtomically(detail::ManifestsFolder(state->cacheRoot) / fileName,
                                     detail::TempFolder(state->cacheRoot), progress->body, &error))
      engine::Log::Warning("assets: " + error);
    self.Done(OperationStatus::Succeed);
  };
  AssetSystem::Scheduler().Start(op, _name);
  return op;
}

std::string Package::GetPackageVersion() const { return _state->manifest ? _state->manifest->version : std::string(); }
std::shared_ptr<const Manifest> Package::ActiveManifest() const { return _state->manifest; }

std::shared_ptr<Downloader> Package::CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain, int timeout) {
  std::vector<BundleInfo> missing;
  const auto& state = *_state;
  if (state.mode == PlayMode::Host && state.manifest && !state.destroyed) {
    for (const auto& bundle : state.manifest->bundles) {
      if (auto it = state.builtinFiles.find(bundle.file); it != state.builtinFiles.end() && it->second == bundle.size) continue;
      if (auto it = state.cacheFiles.find(bundle.file); it != state.cacheFiles.end() && it->second == bundle.size) continue;
      missing.push_back(bundle);
    }
  }
  Downloader::Options options{downloadingMaxNumber, failedTryAgain, timeout};
  return std::make_shared<Downloader>(_name, std::move(missing), state.cacheRoot, state.remote, options,
                                      [weak = std::weak_ptr<PackageState>(_state)](const BundleInfo& entered) {
                                        if (auto s = weak.lock()) s->cacheFiles[entered.file] = entered.size;
                                      });
}

bool Package::CheckLocationValid(std::string_view location) const {
  return _state->manifest && _state->manifest->FindAsset(location) != nullptr;
}

AssetHandle Package::LoadAssetAsync(std::string_view location, AssetType type, unsigned priority) {
  if (_state->destroyed) return AssetHandle();
  const std::string key = ProviderKey(location, type);
  auto& provider = _state->providers[key];
  if (!provider || provider->Status() == OperationStatus::Failed) {
    provider = std::make_shared<detail::AssetProvider>(_state, std::string(location), type);
    provider->SetPriority(static_cast<int>(priority));
    AssetSystem::Scheduler().Start(provider, _name);
  }
  return AssetHandle(provider);
}

AssetHandle Package::LoadAssetSync(std::string_view location, AssetType type) {
  AssetHandle handle = LoadAssetAsync(location, type, 0);
  handle.WaitForAsyncComplete();
  return handle;
}

SceneHandle Package::LoadSceneAsync(std::string_view location, LoadSceneMode mode, LocalPhysicsMode, bool suspendLoad,
                                    unsigned priority) {
  if (_state->destroyed) return SceneHandle();
  auto file = LoadAssetAsync(location, AssetType::Scene, priority);
  auto loader = std::make_shared<detail::SceneLoader>(
      std::string(location), mode == LoadSceneMode::Single ? engine::SceneMode::Single : engine::SceneMode::Additive,
      suspendLoad, std::move(file));
  loader->SetPriority(static_cast<int>(priority));
  AssetSystem::Scheduler().Start(loader, _name);
  return SceneHandle(loader);
}

std::shared_ptr<AsyncOperation> Package::UnloadUnusedAssetsAsync() {
  auto op = std::make_shared<StepOperation>();
  op->update = [state = _state](StepOperation& self) {
    for (auto it = state->providers.begin(); it != state->providers.end();) {
      auto& provider = *it->second;
      if (provider.refCount <= 0 && provider.IsDone()) {
        provider.DropBundle();
        it = state->providers.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = state->bundles.begin(); it != state->bundles.end();) {
      if (it->second->users <= 0 && it->second->state != BundleRecord::State::Loading)
        it = state->bundles.erase(it);
      else
        ++it;
    }
    self.Done(OperationStatus::Succeed);
  };
  AssetSystem::Scheduler().Start(op, _name);
  return op;
}

std::size_t Package::LoadedBundleCount() const {
  std::size_t count = 0;
  for (const auto& [name, record] : _state->bundles)
    if (record->state == BundleRecord::State::Ready) ++count;
  return count;
}

std::size_t Package::LoadedAssetCount() const { return _state->providers.size(); }

void Package::Destroy() {
  if (_state->destroyed) return;
  _state->destroyed = true;
  for (auto& [key, provider] : _state->providers) provider->Invalidate();
  _state->providers.clear();
  _state->bundles.clear();
  if (AssetSystem::Initialized()) AssetSystem::Scheduler().Abort(_name, "package " + _name + " was destroyed");
}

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
