// ResourceManager: loads content by location for the launcher and the game code.
//
// One scene component, reached through MonoSingleton<ResourceManager>::Instance(); the shell never
// creates it (a scene holds it). What it offers:
//   Load<T>           a synchronous load from the default package. Entity templates (T =
//                     engine::Entity, the "object" type) are cached per location and delivered
//                     as instantiated copies by the per-frame step: at most 4 per frame over all
//                     locations, newest request of a location first, each caller its own copy
//                     named like the template. Every other type is delivered inside the call.
//   CancelLoading     removes queued object requests by id.
//   UnLoad            releases a location's handle and forgets its cached object.
//   LoadAssetAsync, LoadSceneAsync (additive), LoadAsync (built-in resources), LoadFileAsync
//                     (local text files): routines hosted by this component.
// A cached object is dropped 30 s after its last request (the handle stays until UnLoad or a
// reload); every 15 s the package, and then the engine, unload what is no longer used.
//
// Decided here where the behaviour was open:
//   - a failed object load drops the requests queued for its location (no callback, as for
//     every other failed load) and forgets the location, so a later request loads it again;
//   - a cached object whose requests are still queued does not expire until they are delivered;
//   - any queued requests left without a cached object (UnLoad while they wait) are dropped by
//     the per-frame step, which goes on with the other locations;
//   - LoadAssetAsync waits until its load is done before it calls back;
//   - a cancel made while a request is delivered keeps exactly the entry being delivered (and
//     those queued before it), not every entry equal to it.
//
// Callbacks take: engine::Entity* (the copy) for engine::Entity, std::shared_ptr<const
// engine::Sprite> for engine::Sprite, and std::shared_ptr<T> for the asset classes (TextAsset,
// TextureAsset, SpriteAtlas, EntityTemplate, ...). A loaded object that is not the requested
// type, handed to a callback, throws std::invalid_argument to the caller of Load.
//
// Main thread only. Load blocks the frame while the package reads the asset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/assets/Handles.h"
#include "platform/assets/Objects.h"
#include "platform/core/Callable.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Graphics.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Singleton.h"
#include "shell/common/ProgressTracker.h"

namespace engine {
class TypeRegistry;
}

// What a load of T hands its callback.
template <class T>
struct ResourceArg {
  using Type = std::shared_ptr<T>;
};
template <>
struct ResourceArg<engine::Entity> {
  using Type = engine::Entity*;  // the instantiated copy
};
template <>
struct ResourceArg<engine::Sprite> {
  using Type = std::shared_ptr<const engine::Sprite>;
};

template <class T>
using ResourceCallback = core::Callable<void(typename ResourceArg<T>::Type)>;

// One queued object request: the caller's id (for cancelling) and its callable.
struct ResourceLoadCallBack {
  std::int64_t dataId = 0;
  ResourceCallback<engine::Entity> callback;
  bool operator==(const ResourceLoadCallBack&) const = default;
};

class ResourceManager : public engine::MonoSingleton<ResourceManager> {
 public:
  // [SECTION] Constants
  static constexpr std::string_view ImageParentPath = "Data/ImagePathCfg";  // for the game code
  static constexpr int maxFrameDealCallback = 4;         // object deliveries per frame
  static constexpr std::int64_t destroyUITime = 30000;  // ms after its last request a cached object goes

  // [SECTION] Steps
  // Starts the clean-up routine (package unload at 15, 45, 75 s ..., engine unload at 30, 60 s ...).
  void OnStart() override;
  // Delivers queued object requests, then drops cached objects not requested for 30 s.
  void OnUpdate() override;

  // [SECTION] Loads
  // Loads `path` of type T from the default package and calls `callback` (see the header).
  template <class T>
  void Load(const std::string& path, ResourceCallback<T> callback = {}, std::int64_t dataId = 0) {
    if (path.empty()) return;
    if constexpr (std::is_same_v<T, engine::Entity>) {
      LoadObject(path, ResourceLoadCallBack{dataId, std::move(callback)});
    } else {
      LoadOther(path, TypeOfLoad<T>(), [&](const std::shared_ptr<assets::Object>& object) {
        typename ResourceArg<T>::Type delivered = Convert<T>(object, path);
        if (callback) callback(std::move(delivered));
      });
    }
  }
  // Removes the queued object requests with this id (ids of 1 and above); returns how many.
  std::int32_t CancelLoading(std::int64_t dataId);
  // Releases the handle of `path` and forgets its cached object. Throws std::out_of_range when
  // `path` has no handle.
  void UnLoad(const std::string& path);

  // Loads `address` of type T asynchronously; `onComplete` gets the object once the load is done
  // (nothing when it fails). `onProgressTracker` is accepted and not called.
  template <class T>
  engine::RoutineHandle LoadAssetAsync(std::string address, core::Callable<void()> onStartCallback = {},
                                       core::Callable<void(ProgressTracker&)> onProgressTracker = {},
                                       ResourceCallback<T> onComplete = {}) {
    (void)onProgressTracker;
    auto deliver = [onComplete, address](const std::shared_ptr<assets::Object>& object) {
      typename ResourceArg<T>::Type delivered = Convert<T>(object, address);
      if (onComplete) onComplete(std::move(delivered));
    };
    return StartRoutine(LoadAssetRoutine(std::move(address), TypeOfLoad<T>(), std::move(onStartCallback), std::move(deliver)));
  }
  // Adds the scene `sceneLabel` to the loaded ones; `onCompleted` runs when its load completes,
  // also when it fails. `onProgressTracker` is accepted and not called.
  engine::RoutineHandle LoadSceneAsync(std::string sceneLabel, core::Callable<void()> onStartCallback = {},
                                       core::Callable<void(ProgressTracker&)> onProgressTracker = {},
                                       core::Callable<void()> onCompleted = {});
  // Loads the built-in resource `name` (T: assets::TextAsset, assets::TextureAsset or
  // engine::Entity, which is instantiated) and calls `callback` a frame later; empty when missing.
  template <class T>
  engine::RoutineHandle LoadAsync(std::string name, ResourceCallback<T> callback) {
    return StartRoutine(BuiltinRoutine<T>(std::move(name), std::move(callback)));
  }
  // Reads the local text file `filePath` (".txt" appended unless it ends so, in any letter case)
  // and calls `callback` with its text, or with no value when there is no such file.
  engine::RoutineHandle LoadFileAsync(std::string filePath, core::Callable<void(std::optional<std::string>)> callback);
  // The same routine as LoadFileAsync, returned instead of started.
  engine::Routine StartLoading(std::string filePath, core::Callable<void(std::optional<std::string>)> callback);

  // [SECTION] Engine shorthands
  // The engine's instantiate under `parent` (a root of the active scene when null).
  static engine::Entity& Instantiate(const engine::Entity& obj, engine::Entity* parent = nullptr);
  static void Destroy(engine::Entity& obj);
  static void DestroyImmediate(engine::Entity& obj);
  // Unix time in milliseconds (the engine clock's UTC time, rounded to the nearest, halves to even).
  static std::int64_t GetCurTime();

  // [SECTION] State (read by tools and tests)
  std::unordered_map<std::string, std::shared_ptr<assets::EntityTemplate>> cacheResDic;
  std::unordered_map<std::string, assets::AssetHandle> cacheHandleDic;
  std::unordered_map<std::string, std::int64_t> cacheResTimeDic;
  std::vector<std::string> callbackDic;
  std::unordered_map<std::string, std::vector<ResourceLoadCallBack>> objcache;
  ResourceLoadCallBack curLoadCallback;  // the request being delivered now (empty between)

 private:
  template <class T>
  static assets::AssetType TypeOfLoad() {
    if constexpr (std::is_same_v<T, engine::Sprite>) return assets::AssetType::Any;  // a sprite or a texture
    else return assets::AssetTypeOf<T>();
  }
  template <class T>
  static typename ResourceArg<T>::Type Convert(const std::shared_ptr<assets::Object>& object, std::string_view path) {
    if (!object) return {};
    if constexpr (std::is_same_v<T, engine::Sprite>) {
      if (auto sprite = std::dynamic_pointer_cast<assets::SpriteAsset>(object)) return sprite->sprite();
      if (auto texture = std::dynamic_pointer_cast<assets::TextureAsset>(object)) return WholeTextureSprite(*texture);
      NotA(path, *object, "sprite");
    } else {
      if (auto typed = std::dynamic_pointer_cast<T>(object)) return typed;
      NotA(path, *object, assets::AssetTypeName(assets::AssetTypeOf<T>()));
    }
  }
  [[noreturn]] static void NotA(std::string_view path, const assets::Object& object, std::string_view wanted);
  static std::shared_ptr<const engine::Sprite> WholeTextureSprite(const assets::TextureAsset& texture);

  void LoadObject(const std::string& path, ResourceLoadCallBack request);
  void LoadOther(const std::string& path, assets::AssetType type,
                 const std::function<void(const std::shared_ptr<assets::Object>&)>& deliver);
  void KeepHandle(const std::string& path, assets::AssetHandle handle);
  bool IsQueuedLocation(const std::string& path) const;
  void ForgetLocation(const std::string& path);
  void Expire();
  engine::Routine CleanUp();
  engine::Routine LoadAssetRoutine(std::string address, assets::AssetType type, core::Callable<void()> onStart,
                                   std::function<void(const std::shared_ptr<assets::Object>&)> deliver);
  engine::Routine SceneRoutine(std::string sceneLabel, core::Callable<void()> onStart, core::Callable<void()> onCompleted);
  // The built-in resource as an object of the asset classes (nullptr when missing or unusable).
  static std::shared_ptr<assets::Object> LoadBuiltin(const std::string& name, assets::AssetType type);
  template <class T>
  engine::Routine BuiltinRoutine(std::string name, ResourceCallback<T> callback) {
    constexpr assets::AssetType type =
        std::is_same_v<T, engine::Entity> ? assets::AssetType::Entity : assets::AssetTypeOf<T>();
    std::shared_ptr<assets::Object> object = LoadBuiltin(name, type);
    co_await engine::NextFrame{};
    if constexpr (std::is_same_v<T, engine::Entity>) {
      auto made = std::dynamic_pointer_cast<assets::EntityTemplate>(object);
      engine::Entity* copy = made ? &Instantiate(made->root()) : nullptr;
      if (callback) callback(copy);
    } else {
      typename ResourceArg<T>::Type delivered = Convert<T>(object, name);
      if (callback) callback(std::move(delivered));
    }
  }

  // The request being delivered: its location and position, which a cancel inside its callback
  // leaves in place.
  const std::string* _deliveringLocation = nullptr;
  std::size_t _deliveringIndex = 0;
};

// Registers ResourceManager (no scene fields).
void RegisterResourcesTypes(engine::TypeRegistry& types);
