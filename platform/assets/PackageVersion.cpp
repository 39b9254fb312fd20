#include "platform/assets/Package.h"

#include <optional>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/PackageOperation.h"
#include "platform/assets/Worker.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Log.h"

namespace assets {

namespace fs = std::filesystem;
using detail::StepOperation;

namespace {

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

core::Result<std::string> ReadText(const fs::path& file) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return core::Error(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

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
using ManifestOutcome = core::Result<std::shared_ptr<Manifest>>;

ManifestOutcome CheckManifest(const std::string& text, const std::optional<crypto::Ed25519PublicKey>& key,
                              const std::string& package, const std::string& version) {
  try {
    if (!key) throw ManifestError("manifest: no usable manifest public key is set");
    auto manifest = std::make_shared<Manifest>(ReadManifest(text, *key));
    if (manifest->package != package || manifest->version != version)
      throw ManifestError("manifest: it is for " + manifest->package + " " + manifest->version);
    return manifest;
  } catch (const std::exception& e) {
    return core::Error(e.what());
  }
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
      if (!cached.empty())
        if (auto text = ReadText(cached)) {
          auto outcome = CheckManifest(*text, key, package, packageVersion);
          if (outcome) return slot->Put(std::move(outcome));
          engine::Log::Warning("assets: the cached " + cached.filename().string() + " is refused (" + outcome.error() + ")");
          std::error_code ignored;
          fs::remove(cached, ignored);
        }
      auto text = ReadText(builtin);
      if (!text) return slot->Put(core::Error("the built-in copy has no " + builtin.filename().string()));
      auto outcome = CheckManifest(*text, key, package, packageVersion);
      if (!outcome) engine::Log::Warning("assets: the built-in " + builtin.filename().string() + " is refused");
      slot->Put(std::move(outcome));
    });
  };
  op->update = [state = _state, progress, packageVersion](StepOperation& self) {
    const std::string fileName = ManifestFileName(state->name, packageVersion);
    if (progress->local) {
      auto local = progress->local->TryTake();
      if (!local) return;
      progress->local.reset();
      if (local->ok()) {
        state->manifest = std::move(local->value());
        return self.Done(OperationStatus::Succeed);
      }
      if (state->mode != PlayMode::Host) return self.Done(OperationStatus::Failed, local->error());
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
    if (!remote->ok()) {
      engine::Log::Error("assets: the downloaded manifest of " + state->name + " " + packageVersion +
                         " is refused: " + remote->error());
      return self.Done(OperationStatus::Failed, remote->error());
    }
    state->manifest = std::move(remote->value());
    if (const auto written = detail::WriteFileAtomically(detail::ManifestsFolder(state->cacheRoot) / fileName,
                                                         detail::TempFolder(state->cacheRoot), progress->body);
        !written)
      engine::Log::Warning("assets: " + written.error());
    self.Done(OperationStatus::Succeed);
  };
  AssetSystem::Scheduler().Start(op, _name);
  return op;
}

}  // namespace assets
