// Internal to platform/assets: the operations behind a package's loads.
//
// An AssetProvider is one asset of a package being loaded or loaded, shared by every handle of
// that location and type: it finds the asset in the active manifest, claims the bundle that
// holds it (opening the bundle once for all its assets), then builds the object from the
// asset's payload (in editor simulation: from its source file). A SceneLoader loads a scene file
// through a provider and then builds the scene into the engine. Both are scheduler operations of
// their package; Package::Destroy invalidates the providers.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/assets/Handles.h"
#include "platform/assets/Internal.h"
#include "platform/assets/Operation.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace assets::detail {

// One loaded (or loading) asset of a package, shared by the handles of that location and type.
class AssetProvider : public AsyncOperation {
 public:
  AssetProvider(std::shared_ptr<PackageState> state, std::string location, AssetType requested)
      : _state(std::move(state)), _location(std::move(location)), _requested(requested) {}

  int refCount = 0;                      // handles that hold the asset
  bool invalid = false;                  // its package was destroyed
  std::shared_ptr<Object> object;        // the loaded object, once the load succeeded
  std::shared_ptr<BundleRecord> record;  // the bundle it needs, while it holds a use of it

  // Ends the load because its package is gone.
  void Invalidate() {
    invalid = true;
    DropBundle();
  }
  // Ends the load for good (its handles become invalid): a load still running fails with `reason`.
  void Retire(const std::string& reason) {
    Invalidate();
    if (!IsDone()) Finish(OperationStatus::Failed, reason);
  }
  // The location it loads.
  const std::string& Location() const { return _location; }
  // Gives up its use of the bundle (the unload of unused assets may then close it).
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
  // [SECTION] Stages
  // Finds the asset in the manifest and claims its bundle (starts opening it when needed).
  void Begin(bool async);
  core::Result<const AssetInfo*> FindAsset(const PackageState& state) const;
  void ClaimBundle(PackageState& state, const std::string& bundle, bool async);
  // Builds the object: from its source file (editor simulation) or from its opened bundle.
  void Advance(bool wait);
  void ReadSource(const PackageState& state);
  void TakeFromBundle(PackageState& state, bool wait);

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

// Makes `manifest` the package's active one, so that nothing of the old one is mixed in: a bundle
// record whose bundle the new manifest lacks or keeps in another file goes, and so does every
// loaded asset that the new manifest does not hold or holds in another bundle file (its handles
// become invalid, and the next load reads the new bytes). Assets in unchanged files stay loaded.
void ReplaceManifest(PackageState& state, std::shared_ptr<const Manifest> manifest);

// One scene load: the scene file as an asset, then the scene built into the engine.
class SceneLoader : public AsyncOperation {
 public:
  SceneLoader(std::string location, engine::SceneMode mode, bool suspend, AssetHandle file)
      : location(std::move(location)), _mode(mode), _suspend(suspend), _file(std::move(file)) {}

  std::string location;            // the scene file's location ("Scenes/Main")
  engine::Scene* scene = nullptr;  // the built scene, once the load succeeded
  // Lets a load begun suspended build the scene once its file is loaded.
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

}  // namespace assets::detail
