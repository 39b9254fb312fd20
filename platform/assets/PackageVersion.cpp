// The operations behind Package::RequestPackageVersionAsync and UpdatePackageManifestAsync.
//
// Both fetch one small file of the package and go through the same stages, so they are one
// operation template, PackageFileOperation, with a policy for what differs:
//   read local  the answer from the package's own files, if it has one (the version: editor
//               simulation's manifest or the built-in version file, read at once; the manifest:
//               the cache, then the built-in copy, read and verified on the worker);
//   fetch       otherwise, in host mode, the file from the content server, main address first,
//               then the fallback;
//   verify      the fetched text read (the version at once; the manifest verified on the worker
//               with the manifest public key);
//   store       the answer taken (the version handed to the caller; the manifest made the active
//               one, without mixing in loads of the one before, and a downloaded one written to
//               the cache), once the policy's settle says the package is ready for it (the
//               manifest: once the initialisation's folder listing, made meanwhile, is in).
// A manifest that fails verification is never used, nor, when the deployment refuses older
// manifests, one whose sequence is below the highest the package accepted (the package remembers
// it in the cache).
//
// Main thread only; the policies' worker jobs touch nothing but their slots (and the log).
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageLoad.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/core/Try.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Log.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

// [SECTION] Helpers

// Tries a list of addresses one after the other, each with the same time-out.
class FetchChain {
 public:
  FetchChain(std::vector<std::string> urls, int timeout, std::uint64_t maxBytes, fs::path file)
      : _urls(std::move(urls)), _timeout(timeout), _maxBytes(maxBytes), _file(std::move(file)) {}

  // No value while a request runs; then the first body that arrived, or the errors of every try.
  std::optional<core::Result<std::string>> Poll() {
    if (!_current) {
      if (_next >= _urls.size()) return core::Result<std::string>(core::Error(_errors));
      _current = FetchText(_urls[_next++], _timeout, _maxBytes, _file);
    }
    if (!_current->IsDone()) return std::nullopt;
    if (_current->Ok()) return core::Result<std::string>(_current->Body());
    if (!_file.empty()) {
      std::error_code ignored;
      fs::remove(_file, ignored);  // what a failed try left (up to the cap)
    }
    _errors += (_errors.empty() ? "" : "; ") + _current->Error();
    _current.reset();
    return Poll();
  }

 private:
  std::vector<std::string> _urls;
  int _timeout;
  std::uint64_t _maxBytes;
  fs::path _file;
  std::size_t _next = 0;
  std::shared_ptr<TextFetch> _current;
  std::string _errors;
};

// The main address of a package file and, when it differs, the fallback; with a time stamp.
std::vector<std::string> Addresses(IRemoteServices& remote, const std::string& fileName, bool timeStamp) {
  std::vector<std::string> urls{remote.GetRemoteMainURL(fileName)};
  const std::string fallback = remote.GetRemoteFallbackURL(fileName);
  if (fallback != urls.front()) urls.push_back(fallback);
  if (timeStamp)
    for (auto& url : urls) url = WithTimeStamp(url);
  return urls;
}

// An answer of a stage: put at once on the main thread, or later by a worker job.
template <class T>
using Answer = std::shared_ptr<Slot<core::Result<T>>>;

template <class T>
Answer<T> AnswerNow(core::Result<T> result) {
  auto answer = std::make_shared<Slot<core::Result<T>>>();
  answer->Put(std::move(result));
  return answer;
}

// Where a stored answer came from.
enum class Origin { Local, Server };

// [SECTION] The operation template

// One package file fetched through the stages read local, fetch, verify and store. The policy
// gives what differs between the files:
//   using Operation, Value; static constexpr const char* kWhat (for the fetch error);
//   static constexpr bool kLocalOnWorker                      whether ReadLocal answers later;
//   std::optional<core::Result<void>> Begin(PackageState&)   an end before any reading, if any;
//   Answer<Value> ReadLocal(PackageState&)                    nullptr: nothing local, fetch;
//   std::vector<std::string> Addresses(PackageState&);  int Timeout() const;
//   fs::path FetchFile(PackageState&)                        where the answer streams to ("": memory);
//   std::uint64_t MaxBytes() const                           the most bytes the answer may have;
//   Answer<Value> Verify(PackageState&, std::string body);
//   void Refused(PackageState&, const std::string& error)     a fetched file failed verification;
//   core::Result<void> Accept(PackageState&, const Value&)    a verified answer the package refuses;
//   bool Settled(PackageState&)                              false while the store must wait;
//   void Store(Operation&, PackageState&, Value, Origin).
template <class Policy>
class PackageFileOperation final : public PackageOperation<typename Policy::Operation> {
  using Value = typename Policy::Value;

 public:
  PackageFileOperation(std::shared_ptr<PackageState> state, Policy policy)
      : PackageOperation<typename Policy::Operation>(std::move(state)), _policy(std::move(policy)) {}

 protected:
  void InternalStart() override {
    auto& state = this->State();
    if (!this->Ready()) return this->Fail(this->NotReadyError());
    if (const auto end = _policy.Begin(state)) return end->ok() ? this->Succeed() : this->Fail(end->error());
    ReadLocal();
  }
  // The stages run one after the other in one step as far as their answers are there.
  void InternalUpdate() override {
    if (_stage == Stage::ReadLocal) AwaitLocal();
    if (_stage == Stage::Fetch) AwaitFetch();
    if (_stage == Stage::Verify) AwaitVerify();
    if (_stage == Stage::Settle) AwaitSettle();
  }

 private:
  enum class Stage { ReadLocal, Fetch, Verify, Settle, Done };

  // [SECTION] Stages

  void ReadLocal() {
    _answer = _policy.ReadLocal(this->State());
    if (!_answer) return BeginFetch();
    _stage = Stage::ReadLocal;
    // An answer read at once is taken in the start step; a worker's in the per-frame steps.
    if constexpr (!Policy::kLocalOnWorker) AwaitLocal();
  }
  void AwaitLocal() {
    auto local = _answer->TryTake();
    if (!local) return;
    _answer.reset();
    if (local->ok()) return Store(std::move(local->value()), Origin::Local);
    if (this->State().mode != PlayMode::Host) return End(local->error());
    BeginFetch();
  }
  // The first request goes out at once, so its answer can be taken in the next frame.
  void BeginFetch() {
    fs::path file = _policy.FetchFile(this->State());
    _chain.emplace(_policy.Addresses(this->State()), _policy.Timeout(), _policy.MaxBytes(), std::move(file));
    _stage = Stage::Fetch;
    AwaitFetch();
  }
  void AwaitFetch() {
    auto body = _chain->Poll();
    if (!body) return;
    if (!body->ok()) return End(std::string(Policy::kWhat) + " request failed: " + body->error());
    _answer = _policy.Verify(this->State(), std::move(body->value()));
    _stage = Stage::Verify;
  }
  void AwaitVerify() {
    auto verified = _answer->TryTake();
    if (!verified) return;
    _answer.reset();
    if (!verified->ok()) {
      _policy.Refused(this->State(), verified->error());
      return End(verified->error());
    }
    Store(std::move(verified->value()), Origin::Server);
  }
  void Store(Value value, Origin origin) {
    if (auto accepted = _policy.Accept(this->State(), value); !accepted) {
      // The server may have a newer answer than the local one the package will not take.
      if (origin == Origin::Local && this->State().mode == PlayMode::Host) return BeginFetch();
      return End(accepted.error());
    }
    _accepted.emplace(std::move(value), origin);
    _stage = Stage::Settle;
    AwaitSettle();
  }
  void AwaitSettle() {
    if (!_policy.Settled(this->State())) return;
    auto [value, origin] = std::move(*_accepted);
    _accepted.reset();
    _policy.Store(*this, this->State(), std::move(value), origin);
    _stage = Stage::Done;
    this->Succeed();
  }
  void End(std::string error) {
    _stage = Stage::Done;
    this->Fail(std::move(error));
  }

  Policy _policy;
  Stage _stage = Stage::Done;
  Answer<Value> _answer;
  std::optional<FetchChain> _chain;
  std::optional<std::pair<Value, Origin>> _accepted;  // an answer taken, waiting for the settle
};

// [SECTION] The version request

// The version operation as its caller sees it, with the setter the policy uses.
class VersionOperation : public RequestPackageVersionOperation {
 public:
  void SetVersion(std::string version) { _version = std::move(version); }
};

class VersionPolicy {
 public:
  using Operation = VersionOperation;
  using Value = std::string;
  static constexpr const char* kWhat = "version";
  static constexpr bool kLocalOnWorker = false;

  VersionPolicy(bool appendTimeTicks, int timeout) : _appendTimeTicks(appendTimeTicks), _timeout(timeout) {}

  std::optional<core::Result<void>> Begin(PackageState&) { return std::nullopt; }
  // Editor simulation: its manifest's version; offline: the built-in version file; host: none.
  Answer<Value> ReadLocal(PackageState& state) {
    if (state.mode == PlayMode::EditorSimulation) return AnswerNow<Value>(state.manifest->version);
    if (state.mode != PlayMode::Offline) return nullptr;
    const auto text = ReadWholeText(state.builtinRoot / VersionFileName(state.name));
    if (!text) return AnswerNow<Value>(core::Error("the built-in copy has no version file"));
    return AnswerNow(ReadVersionText(*text));
  }
  std::vector<std::string> Addresses(PackageState& state) const {
    return detail::Addresses(*state.remote, VersionFileName(state.name), _appendTimeTicks);
  }
  int Timeout() const { return _timeout; }
  fs::path FetchFile(PackageState&) const { return {}; }
  std::uint64_t MaxBytes() const { return kVersionFileMaxBytes; }
  Answer<Value> Verify(PackageState&, const std::string& body) { return AnswerNow(ReadVersionText(body)); }
  void Refused(PackageState&, const std::string&) {}
  core::Result<void> Accept(PackageState&, const Value&) { return {}; }
  bool Settled(PackageState&) const { return true; }
  void Store(VersionOperation& operation, PackageState&, Value version, Origin) {
    operation.SetVersion(std::move(version));
  }

 private:
  bool _appendTimeTicks;
  int _timeout;
};

// [SECTION] The manifest update

// A manifest file's text verified and read (on the worker).
core::Result<std::shared_ptr<Manifest>> CheckManifest(const std::string& text,
                                                      const std::optional<crypto::Ed25519PublicKey>& key,
                                                      const std::string& package, const std::string& version) {
  if (!key) return core::Error("manifest: no usable manifest public key is set");
  auto manifest = std::make_shared<Manifest>(SHELL_TRY(ReadManifest(text, *key)));
  if (manifest->package != package || manifest->version != version)
    return core::Error("manifest: it is for " + manifest->package + " " + manifest->version);
  return manifest;
}

class ManifestPolicy {
 public:
  using Operation = AsyncOperation;
  using Value = std::shared_ptr<Manifest>;
  static constexpr const char* kWhat = "manifest";
  static constexpr bool kLocalOnWorker = true;

  ManifestPolicy(std::string version, int timeout) : _version(std::move(version)), _timeout(timeout) {}

  // Editor simulation keeps its own manifest; a version text that is no safe file name is refused.
  std::optional<core::Result<void>> Begin(PackageState& state) {
    if (state.mode == PlayMode::EditorSimulation) return core::Result<void>();
    if (!IsSafeFileName(_version)) return core::Result<void>(core::Error("unusable version text"));
    _fileName = ManifestFileName(state.name, _version);
    _key = LoadPublicKey(state);
    return std::nullopt;
  }
  // The cache's copy (host mode), else the built-in one, read and verified on the worker.
  Answer<Value> ReadLocal(PackageState& state) {
    auto answer = std::make_shared<Slot<core::Result<Value>>>();
    const fs::path cached = state.mode == PlayMode::Host ? ManifestsFolder(state.cacheRoot) / _fileName : fs::path();
    Worker::Shared().Post([answer, key = _key, cached, builtin = state.builtinRoot / _fileName, package = state.name,
                           version = _version] {
      answer->Put(ReadLocalManifest(cached, builtin, key, package, version));
    });
    return answer;
  }
  std::vector<std::string> Addresses(PackageState& state) const {
    return detail::Addresses(*state.remote, _fileName, false);
  }
  int Timeout() const { return _timeout; }
  // The answer goes to a file beside the cache's downloads: a manifest may be tens of megabytes,
  // and an endless answer must cost no memory on its way to the cap. A cache that cannot be
  // written takes it in memory, within a smaller cap, so that the start goes on to say so.
  fs::path FetchFile(PackageState& state) {
    const fs::path temp = TempFolder(state.cacheRoot);
    std::error_code ignored;
    fs::create_directories(temp, ignored);
    _inMemory = ::access(temp.c_str(), W_OK) != 0;
    return _inMemory ? fs::path() : temp / (_fileName + ".download");
  }
  std::uint64_t MaxBytes() const { return _inMemory ? kManifestInMemoryMaxBytes : kManifestMaxBytes; }
  // Read (from its file) and verified on the worker; the text is kept for the cache.
  Answer<Value> Verify(PackageState& state, std::string inMemory) {
    auto answer = std::make_shared<Slot<core::Result<Value>>>();
    const fs::path file = _inMemory ? fs::path() : TempFolder(state.cacheRoot) / (_fileName + ".download");
    Worker::Shared().Post([answer, body = _body, key = _key, file, inMemory = std::move(inMemory), package = state.name,
                           version = _version]() mutable {
      auto text = file.empty() ? core::Result<std::string>(std::move(inMemory)) : ReadWholeText(file);
      std::error_code ignored;
      if (!text) return answer->Put(core::Error("manifest: the downloaded file cannot be read: " + text.error()));
      if (!file.empty()) fs::remove(file, ignored);
      *body = std::make_shared<const std::string>(std::move(*text));
      answer->Put(CheckManifest(**body, key, package, version));
    });
    return answer;
  }
  void Refused(PackageState& state, const std::string& error) {
    engine::Log::Error("assets: the downloaded manifest of " + state.name + " " + _version + " is refused: " + error);
  }
  // A manifest older than one the package accepted is refused when the deployment says so.
  core::Result<void> Accept(PackageState& state, const Value& manifest) {
    if (manifest->sequence >= state.highestSequence) return {};
    if (!AssetSystem::RefuseOlderManifest()) {
      // Taken by the deployment's choice (a rollback may be meant), but never without a word.
      engine::Log::Warning("assets: the manifest " + state.name + " " + _version + " has sequence " +
                           std::to_string(manifest->sequence) + ", older than the accepted sequence " +
                           std::to_string(state.highestSequence) + "; it is used, since older manifests are not refused");
      return {};
    }
    const std::string error = "manifest: " + state.name + " " + _version + " has sequence " +
                              std::to_string(manifest->sequence) + ", older than the accepted sequence " +
                              std::to_string(state.highestSequence);
    engine::Log::Error("assets: the " + error + "; it is refused");
    return core::Error(error);
  }
  // The lists of the package's files, which everything that reads the manifest reads beside it,
  // are in before the manifest is made the active one.
  bool Settled(PackageState& state) const { return TakeListing(state); }
  // Makes the manifest the active one and remembers its sequence; a downloaded one also enters
  // the cache.
  void Store(AsyncOperation&, PackageState& state, Value manifest, Origin origin) {
    RememberSequence(state, manifest->sequence);
    ReplaceManifest(state, std::move(manifest));
    if (origin != Origin::Server) return;
    const auto written =
        WriteFileAtomically(ManifestsFolder(state.cacheRoot) / _fileName, TempFolder(state.cacheRoot), **_body);
    if (!written) engine::Log::Warning("assets: " + written.error());
  }

 private:
  // The manifest public key of the asset system; none (and a warning) when it is unusable, so
  // that every manifest is then refused.
  static std::optional<crypto::Ed25519PublicKey> LoadPublicKey(const PackageState& state) {
    auto key = PublicKeyFromBase64(AssetSystem::ManifestPublicKey());
    if (key) return std::move(key).value();
    engine::Log::Warning("assets: the manifest public key is unusable, so no manifest of " + state.name +
                         " can be verified: " + key.error());
    return std::nullopt;
  }

  // On the worker: the cached manifest when it verifies (a refused one is deleted), else the
  // built-in one.
  static core::Result<Value> ReadLocalManifest(const fs::path& cached, const fs::path& builtin,
                                               const std::optional<crypto::Ed25519PublicKey>& key,
                                               const std::string& package, const std::string& version) {
    if (!cached.empty())
      if (auto text = ReadWholeText(cached)) {
        auto manifest = CheckManifest(*text, key, package, version);
        if (manifest) return manifest;
        engine::Log::Warning("assets: the cached " + cached.filename().string() + " is refused (" + manifest.error() +
                             ")");
        std::error_code ignored;
        fs::remove(cached, ignored);
      }
    auto text = ReadWholeText(builtin);
    if (!text) return core::Error("the built-in copy has no " + builtin.filename().string());
    auto manifest = CheckManifest(*text, key, package, version);
    if (!manifest) engine::Log::Warning("assets: the built-in " + builtin.filename().string() + " is refused");
    return manifest;
  }

  // Raises the highest sequence accepted (kept in the cache in host mode).
  static void RememberSequence(PackageState& state, std::uint64_t sequence) {
    if (sequence <= state.highestSequence) return;
    state.highestSequence = sequence;
    if (state.mode != PlayMode::Host) return;
    if (const auto written = WriteSequence(state.cacheRoot, sequence); !written)
      engine::Log::Warning("assets: " + written.error());
  }

  std::string _version;
  int _timeout;
  std::string _fileName;
  bool _inMemory = false;  // the answer is fetched into memory (the cache cannot be written)
  std::optional<crypto::Ed25519PublicKey> _key;
  // The downloaded text, for the cache: the worker's read puts it here before its answer, which the
  // main thread takes first. Shared rather than copied, since a manifest may be tens of megabytes.
  std::shared_ptr<std::shared_ptr<const std::string>> _body = std::make_shared<std::shared_ptr<const std::string>>();
};

}  // namespace

// [SECTION] Starts

std::shared_ptr<RequestPackageVersionOperation> StartVersionRequest(std::shared_ptr<PackageState> state,
                                                                    bool appendTimeTicks, int timeout) {
  const std::string name = state->name;
  return StartOnScheduler<RequestPackageVersionOperation>(
      std::make_shared<PackageFileOperation<VersionPolicy>>(std::move(state), VersionPolicy(appendTimeTicks, timeout)),
      name);
}

std::shared_ptr<AsyncOperation> StartManifestUpdate(std::shared_ptr<PackageState> state, std::string packageVersion,
                                                    int timeout) {
  const std::string name = state->name;
  return StartOnScheduler<AsyncOperation>(std::make_shared<PackageFileOperation<ManifestPolicy>>(
                                              std::move(state), ManifestPolicy(std::move(packageVersion), timeout)),
                                          name);
}

}  // namespace assets::detail
