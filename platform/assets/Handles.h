// assets::AssetHandle and assets::SceneHandle: what a load returns.
//
// A handle is a small shared value: copies refer to the same load and share one Release().
// While a handle is held (and not released) its asset stays loaded, and so does the bundle that
// holds it; releasing (or dropping the last copy) lets the package's unload of unused assets
// free them. The loaded object itself is shared, so a holder of the object never sees it freed.
// A handle is valid from the load until it is released or its package is destroyed.
//
// Waiting: `co_await handle` in a routine (IsDone()), OnCompleted() for a notification, or
// WaitForAsyncComplete() to finish a load on the calling frame (asset handles only).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/assets/Objects.h"
#include "platform/assets/Types.h"

namespace engine {
class Scene;
}

namespace assets {

namespace detail {
class AssetProvider;
class SceneLoader;
}  // namespace detail

class AssetHandle {
 public:
  // An invalid handle (a load that could not begin).
  AssetHandle() = default;
  explicit AssetHandle(std::shared_ptr<detail::AssetProvider> provider);

  // False once released, when its package was destroyed, or for a handle of no load.
  bool IsValid() const;
  // The load's status: Processing while it runs, then Succeed or Failed; None when invalid.
  OperationStatus Status() const;
  bool IsDone() const;
  float Progress() const;
  // Why the load failed (or why the handle is invalid).
  std::string LastError() const;

  // Completes the load now, on the calling frame (reads and opens the bundle synchronously).
  void WaitForAsyncComplete();
  // The loaded object; nullptr until the load succeeds, and after Release().
  std::shared_ptr<Object> AssetObject() const;
  // The loaded object as T (TextAsset, TextureAsset, ...), or nullptr when it is not one.
  template <class T>
  std::shared_ptr<T> GetAssetObject() const {
    return std::dynamic_pointer_cast<T>(AssetObject());
  }
  // Gives the asset up (for every copy of this handle). A second call does nothing.
  void Release();
  // Calls `callback` when the load is done (at once when it already is).
  void OnCompleted(std::function<void(AssetHandle&)> callback);

 private:
  struct Record;
  std::shared_ptr<Record> _record;
};

class SceneHandle {
 public:
  SceneHandle() = default;
  explicit SceneHandle(std::shared_ptr<detail::SceneLoader> loader);

  bool IsValid() const;
  OperationStatus Status() const;
  bool IsDone() const;
  float Progress() const;
  std::string LastError() const;
  // The scene's location ("Scenes/Main").
  std::string SceneName() const;
  // The loaded scene while the engine still has it; nullptr otherwise.
  engine::Scene* SceneObject() const;
  // For a load begun suspended: builds the scene once its file is loaded.
  void UnSuspend();
  // Calls `callback` when the scene load is done (at once when it already is).
  void OnCompleted(std::function<void(SceneHandle&)> callback);
  // Gives the handle up.
  void Release();

 private:
  std::shared_ptr<detail::SceneLoader> _loader;
  std::shared_ptr<bool> _released;
};

}  // namespace assets
