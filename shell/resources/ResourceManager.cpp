/*
 * Loads assets by location and tracks them in maps that share the location as key. An entity
 * request is queued in objcache by LoadObject, which loads the template if it is not cached;
 * OnUpdate later walks callbackDic, instantiates copies and calls back, then lets Expire drop idle
 * templates. Other types pass through LoadOther and reach their callback before it returns.
 * Asynchronous assets, scenes and local files run as routines instead and leave these maps alone.
 * A location with queued requests must be in both objcache and callbackDic, since OnUpdate finds
 * its work through the second.
 */
#include "shell/resources/ResourceManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/TypeRegistry.h"

namespace {

constexpr const char* kDefaultPackage = "DefaultPackage";
constexpr double kCleanUpSeconds = 15;

bool EndsWithTxt(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F may give as plain char.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".txt";
}

// Puts the top bits in a lead byte that tells the length, then six bits in each following byte.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A text file's bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16 text with its
// mark is converted, anything else is taken as UTF-8.
std::string TextOfFile(const std::string& bytes) {
  // Reads bytes as unsigned, so that the comparisons with 0xEF or 0xFF match and the shifts below
  // bring in no sign bits.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return bytes.substr(3);
  if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
    const bool little = at(0) == 0xFF;
    std::string out;
    // Starts after the two mark bytes; an odd byte left at the end is ignored.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t unit = little ? (at(i) | (at(i + 1) << 8)) : ((at(i) << 8) | at(i + 1));
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
        const char32_t low = little ? (at(i + 2) | (at(i + 3) << 8)) : ((at(i + 2) << 8) | at(i + 3));
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a surrogate pair into one code point: D83D DE00 becomes 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600. The extra step of i then passes the second half.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      // A surrogate still in this range found no partner and becomes U+FFFD, because UTF-8 cannot
      // encode it.
      AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
  }
  return bytes;
}

// The text of a local file, or no value when there is no such file; throws when it exists and
// cannot be read.
std::optional<std::string> ReadLocalText(const std::string& filePath) {
  std::error_code ec;
  // The error_code overload does not throw for a failed lookup, so a path that cannot be examined
  // counts as no file, as does a directory.
  if (!std::filesystem::is_regular_file(filePath, ec)) return std::nullopt;
  std::ifstream in(filePath, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) throw std::runtime_error("ResourceManager: cannot read " + filePath);
  return TextOfFile(bytes);
}

}  // namespace

// [SECTION] Steps

void ResourceManager::OnStart() { StartRoutine(CleanUp()); }

// Serves locations in callbackDic order and, within one, from the newest request down. With six
// requests queued at one location, indices 5, 4, 3 and 2 are delivered in this frame and 1 and 0
// in the next. Callbacks may call back into this class, so state is looked up again after each
// one.
void ResourceManager::OnUpdate() {
  int dealt = 0;
  std::size_t i = 0;
  while (i < callbackDic.size()) {
    // Tested only when another location remains, so a fourth delivery at the last location still
    // reaches Expire.
    if (dealt == maxFrameDealCallback) return;  // the cap ends the step before the expiry
    // A copy, because a callback that loads something can grow callbackDic and move its strings;
    // _deliveringLocation also points at it.
    const std::string location = callbackDic[i];
    auto queued = objcache.find(location);
    if (queued == objcache.end()) {
      ++i;
      continue;
    }
    auto cached = cacheResDic.find(location);
    // A null template counts as not loaded, so its requests are dropped here rather than
    // dereferenced below.
    if (cached == cacheResDic.end() || !cached->second) {
      // Nothing to instantiate (unloaded while its requests waited): they are dropped.
      engine::Log::Warning("ResourceManager: " + std::to_string(queued->second.size()) + " request(s) for \"" +
                           location + "\" dropped: it has no loaded object");
      ForgetLocation(location);
      continue;
    }
    const std::shared_ptr<assets::EntityTemplate> keep = cached->second;  // alive through the callbacks
    for (std::size_t j = queued->second.size(); j-- > 0;) {
      // Copied out of the queue, since the callback may append to the same vector and reallocate
      // it while the request is still running.
      ResourceLoadCallBack request = objcache[location][j];
      curLoadCallback = request;
      // Together with the index, this tells CancelLoading which entries it must leave in place
      // while the callback runs.
      _deliveringLocation = &location;
      _deliveringIndex = j;
      engine::Entity& copy = Instantiate(keep->root());
      copy.SetName(keep->root().name());
      try {
        request.callback(&copy);
      } catch (...) {
        // The failing request is removed before the exception goes on, so the next step does not
        // deliver it again. The exception also ends this step; the requests not yet reached stay
        // queued.
        _deliveringLocation = nullptr;
        curLoadCallback = {};
        auto list = objcache.find(location);
        if (list != objcache.end() && j < list->second.size()) list->second.erase(list->second.begin() + static_cast<std::ptrdiff_t>(j));
        throw;
      }
      _deliveringLocation = nullptr;
      curLoadCallback = {};
      // The callback may have queued more (at the end) or cancelled later entries: index j is
      // still its own entry. It may also have unloaded the location: then the list is gone.
      auto list = objcache.find(location);
      // UnLoad alone leaves the queue in place; it disappears when the callback then requests the
      // location again and that load fails, through ForgetLocation.
      if (list != objcache.end() && j < list->second.size())
        list->second.erase(list->second.begin() + static_cast<std::ptrdiff_t>(j));
      ++dealt;
      if (dealt == maxFrameDealCallback || list == objcache.end()) break;
      // The loop lowers j before using it, so j equal to the size means that the last entry is
      // next.
      if (j > list->second.size()) j = list->second.size();
    }
    auto list = objcache.find(location);
    // Also reached for a queue that CancelLoading emptied: the inner loop did nothing and the
    // location is removed here.
    if (list == objcache.end() || list->second.empty()) {
      if (list != objcache.end()) objcache.erase(list);
      auto at = std::find(callbackDic.begin(), callbackDic.end(), location);
      if (at != callbackDic.end()) {
        const std::size_t index = static_cast<std::size_t>(at - callbackDic.begin());
        callbackDic.erase(at);
        // Usually index equals i and i stays put. If the location stood earlier, its removal moved
        // the remaining ones down by one, and i must follow.
        if (index < i) --i;
      }
      continue;  // the entry that took its place is next
    }
    // Requests are left, either because the cap was hit or because callbacks added new ones above
    // j. The location keeps its place for the next step.
    ++i;
  }
  Expire();
}

// Drops templates by the time of their last request. The limit itself is still kept: requested at
// 1000 ms, an object stays at 31000 and goes at 31001. A failed load leaves a time entry without
// an object, which is cleared here in the same way.
void ResourceManager::Expire() {
  if (cacheResTimeDic.empty()) return;
  const std::int64_t now = GetCurTime();
  for (auto it = cacheResTimeDic.begin(); it != cacheResTimeDic.end();) {
    const bool waiting = objcache.contains(it->first);  // requests still queued keep the object
    if (now - it->second > destroyUITime && !waiting) {
      cacheResDic.erase(it->first);
      it = cacheResTimeDic.erase(it);  // the handle stays until UnLoad or a reload
    } else {
      ++it;
    }
  }
}

// [SECTION] Loads

bool ResourceManager::IsQueuedLocation(const std::string& path) const {
  return std::find(callbackDic.begin(), callbackDic.end(), path) != callbackDic.end();
}

// Removes the queue and the place in the delivery order together, leaving any handle, cached
// object and time entry. The path must not refer to a string inside callbackDic, as the erase
// moves those while comparing.
void ResourceManager::ForgetLocation(const std::string& path) {
  objcache.erase(path);
  std::erase(callbackDic, path);
}

// Keeps one handle per location. Callers pass a handle whose load has already succeeded, so a
// failed reload leaves the old one in place.
void ResourceManager::KeepHandle(const std::string& path, assets::AssetHandle handle) {
  auto old = cacheHandleDic.find(path);
  if (old != cacheHandleDic.end()) {
    old->second.Release();
    cacheHandleDic.erase(old);
  }
  cacheHandleDic.emplace(path, std::move(handle));
}

void ResourceManager::LoadObject(const std::string& path, ResourceLoadCallBack request) {
  // Renewed on each request, before the cache is looked at, so asking for a cached object restarts
  // its expiry time.
  cacheResTimeDic.insert_or_assign(path, GetCurTime());
  std::vector<ResourceLoadCallBack>& queue = objcache[path];
  if (cacheResDic.contains(path)) {
    queue.push_back(std::move(request));  // an equal request is queued again
    if (!IsQueuedLocation(path)) callbackDic.push_back(path);
    return;
  }
  // On this path an equal request, with the same id and callable, is kept once. Requests left from
  // before an UnLoad are still in this queue and are delivered along with the new one if the
  // reload succeeds.
  if (std::find(queue.begin(), queue.end(), request) == queue.end()) queue.push_back(std::move(request));
  // Loads are synchronous, so a location without a cached object has no load under way: it is
  // loaded now (also when it still waits in callbackDic because it was unloaded meanwhile).
  if (!IsQueuedLocation(path)) callbackDic.push_back(path);

  assets::AssetHandle handle = assets::AssetSystem::LoadAssetSync(path, assets::AssetType::Entity);
  if (!handle.IsValid() || handle.Status() != assets::OperationStatus::Succeed) {
    engine::Log::Warning("ResourceManager: cannot load \"" + path + "\": " + handle.LastError() + "; " +
                         std::to_string(objcache[path].size()) + " request(s) dropped");
    handle.Release();
    ForgetLocation(path);  // a later request loads it again
    return;
  }
  // The object must be read before the handle is moved away on the next line. Nothing is delivered
  // here; OnUpdate does that.
  cacheResDic.insert_or_assign(path, handle.GetAssetObject<assets::EntityTemplate>());
  KeepHandle(path, std::move(handle));
}

// Does not store its result in cacheResDic, so each call asks the asset system again and replaces
// the location's handle.
void ResourceManager::LoadOther(const std::string& path, assets::AssetType type,
                                const std::function<void(const std::shared_ptr<assets::Object>&)>& deliver) {
  if (auto cached = cacheResDic.find(path); cached != cacheResDic.end()) {
    // The location holds an entity template: deliver converts (and refuses) it.
    static_assert(std::is_base_of_v<assets::Object, assets::EntityTemplate>);
    deliver(cached->second);
    return;
  }
  assets::AssetHandle handle = assets::AssetSystem::LoadAssetSync(path, type);
  if (!handle.IsValid() || handle.Status() != assets::OperationStatus::Succeed) {
    engine::Log::Warning("ResourceManager: cannot load \"" + path + "\": " + handle.LastError());
    handle.Release();
    return;
  }
  std::shared_ptr<assets::Object> object = handle.AssetObject();
  // The handle is stored before delivery, so that it can still be released through UnLoad if
  // deliver throws for a wrong type, and so that the callback may itself call UnLoad.
  KeepHandle(path, std::move(handle));
  deliver(object);
}

std::int32_t ResourceManager::CancelLoading(std::int64_t dataId) {
  std::int32_t count = 0;
  // Requests queued with the default id 0 can therefore not be cancelled.
  if (dataId < 1) return 0;
  for (auto& [location, list] : objcache) {
    const bool delivering = _deliveringLocation && *_deliveringLocation == location;
    for (std::size_t j = list.size(); j-- > 0;) {
      // While index 2 of five entries is being delivered, only 4 and 3 are examined. Erasing above
      // the delivered entry leaves its index valid for OnUpdate.
      if (delivering && j <= _deliveringIndex) break;  // the entry being delivered, and those before it
      if (list[j].dataId != dataId) continue;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      ++count;
    }
  }
  return count;  // emptied lists stay until the next per-frame step
}

// Leaves queued requests alone: OnUpdate drops them unless a new request has loaded the location
// again by then. An empty path is ignored, but a second call for the same path throws, as the
// first removed the handle.
void ResourceManager::UnLoad(const std::string& path) {
  if (path.empty()) return;
  auto handle = cacheHandleDic.find(path);
  if (handle == cacheHandleDic.end()) throw std::out_of_range("ResourceManager::UnLoad: \"" + path + "\" has no handle");
  handle->second.Release();
  cacheHandleDic.erase(handle);
  cacheResDic.erase(path);
  cacheResTimeDic.erase(path);
}

// Covers the full texture, so a 64 by 32 texture gives the rectangle 0, 0, 64, 32. Each call makes
// a new sprite that shares the texture.
std::shared_ptr<const engine::Sprite> ResourceManager::WholeTextureSprite(const assets::TextureAsset& texture) {
  auto sprite = std::make_shared<engine::Sprite>();
  sprite->name = texture.name();
  sprite->texture = texture.texture();
  sprite->rect = engine::Rect{0, 0, static_cast<float>(texture.width()), static_cast<float>(texture.height())};
  sprite->pivot = engine::Vector2{0, 0};
  return sprite;
}

void ResourceManager::NotA(std::string_view path, const assets::Object& object, std::string_view wanted) {
  throw std::invalid_argument("ResourceManager: \"" + std::string(path) + "\" holds a " +
                              std::string(assets::AssetTypeName(object.Type())) + ", not a " + std::string(wanted));
}

// [SECTION] Routines

engine::Routine ResourceManager::LoadAssetRoutine(std::string address, assets::AssetType type,
                                                  core::Callable<void()> onStart,
                                                  std::function<void(const std::shared_ptr<assets::Object>&)> deliver) {
  // Runs before the load is tried, so a caller may see the start callback with no completion after
  // it.
  if (onStart) onStart();
  assets::AssetHandle handle = assets::AssetSystem::LoadAssetAsync(address, type, 0);
  if (!handle.IsValid() || handle.Status() == assets::OperationStatus::Failed) co_return;
  co_await handle;
  if (handle.Status() != assets::OperationStatus::Succeed) co_return;
  // The handle lives only in this routine and is not put in cacheHandleDic, so UnLoad does not
  // find an asset loaded this way.
  deliver(handle.AssetObject());
}

engine::RoutineHandle ResourceManager::LoadSceneAsync(std::string sceneLabel, core::Callable<void()> onStartCallback,
                                                      core::Callable<void(ProgressTracker&)> /*onProgressTracker*/,
                                                      core::Callable<void()> onCompleted) {
  return StartRoutine(SceneRoutine(std::move(sceneLabel), std::move(onStartCallback), std::move(onCompleted)));
}

engine::Routine ResourceManager::SceneRoutine(std::string sceneLabel, core::Callable<void()> onStart,
                                              core::Callable<void()> onCompleted) {
  if (onStart) onStart();
  assets::SceneHandle handle = assets::AssetSystem::LoadSceneAsync(sceneLabel, assets::LoadSceneMode::Additive,
                                                                   assets::LocalPhysicsMode::None, false, 100);
  // Captures the callback by value because the routine does not wait for the scene: it ends a
  // frame later, perhaps before the load completes.
  handle.OnCompleted([onCompleted](assets::SceneHandle&) {
    if (onCompleted) onCompleted();
  });
  co_await engine::NextFrame{};
}

engine::RoutineHandle ResourceManager::LoadFileAsync(std::string filePath,
                                                     core::Callable<void(std::optional<std::string>)> callback) {
  return StartRoutine(StartLoading(std::move(filePath), std::move(callback)));
}

engine::Routine ResourceManager::StartLoading(std::string filePath,
                                              core::Callable<void(std::optional<std::string>)> callback) {
  // "notes" becomes "notes.txt", while "notes.TXT" is used as it is. Without a callback the file
  // is not read at all.
  if (!EndsWithTxt(filePath)) filePath += ".txt";
  // A file that exists but cannot be read throws here and ends the routine before the callback.
  if (callback) callback(ReadLocalText(filePath));
  co_await engine::NextFrame{};
}

engine::Routine ResourceManager::CleanUp() {
  co_await engine::WaitSeconds{kCleanUpSeconds};
  while (true) {
    // Checked anew in each round, so a package set up after OnStart is picked up by a later one.
    if (assets::AssetSystem::Initialized()) {
      if (auto package = assets::AssetSystem::TryGetPackage(kDefaultPackage)) package->UnloadUnusedAssetsAsync();
    }
    co_await engine::WaitSeconds{kCleanUpSeconds};
    // The engine keeps no assets of its own beyond what the packages hold: its unload of unused
    // assets has nothing to free, so this half of the cycle only waits.
    co_await engine::WaitSeconds{kCleanUpSeconds};
  }
}

std::shared_ptr<assets::Object> ResourceManager::LoadBuiltin(const std::string& name, assets::AssetType type) {
  engine::Engine& running = engine::Engine::Instance();
  core::Result<std::vector<std::uint8_t>> bytes = running.Resources().Load(name);
  if (!bytes) return nullptr;
  // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so the whole name is kept:
  // "UI/Panel" and "Panel" both give "Panel".
  const std::string leaf = name.substr(name.find_last_of('/') + 1);
  switch (type) {
    case assets::AssetType::Text:
    case assets::AssetType::Any:
      return std::make_shared<assets::TextAsset>(leaf, std::move(*bytes));
    case assets::AssetType::Texture: {
      auto texture = assets::DecodePng(*bytes, leaf);
      if (!texture) {
        engine::Log::Warning("ResourceManager: built-in \"" + name + "\" is no usable image: " + texture.error());
        return nullptr;
      }
      return std::make_shared<assets::TextureAsset>(leaf, std::make_shared<engine::Texture>(std::move(*texture)));
    }
    case assets::AssetType::Entity: {
      // Views the loaded bytes as text without copying them, so bytes must outlive this call.
      auto root = running.BuildTemplate(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name);
      if (!root) return nullptr;
      return std::make_shared<assets::EntityTemplate>(leaf, std::move(root));
    }
    default:
      engine::Log::Warning("ResourceManager: built-in resources of type " + std::string(assets::AssetTypeName(type)) +
                           " are not supported (\"" + name + "\")");
      return nullptr;
  }
}

// [SECTION] Engine shorthands

engine::Entity& ResourceManager::Instantiate(const engine::Entity& obj, engine::Entity* parent) {
  return engine::Instantiate(obj, parent);
}

void ResourceManager::Destroy(engine::Entity& obj) { engine::Destroy(obj); }

void ResourceManager::DestroyImmediate(engine::Entity& obj) { engine::DestroyImmediate(obj); }

std::int64_t ResourceManager::GetCurTime() {
  const std::int64_t ns = engine::Engine::Instance().GetClock().UtcNow().count();
  // Division truncates toward zero, so times before 1970 leave a negative rest. For -1500000 ns,
  // ms is -1 and rest -500000; the correction makes them -2 and 500000.
  std::int64_t ms = ns / 1'000'000;
  std::int64_t rest = ns % 1'000'000;
  if (rest < 0) {  // floor division for times before 1970
    rest += 1'000'000;
    --ms;
  }
  // A tie goes up only from an odd ms: 2500000 ns gives 2 and 3500000 ns gives 4.
  if (rest > 500'000 || (rest == 500'000 && (ms & 1) != 0)) ++ms;
  return ms;
}

void RegisterResourcesTypes(engine::TypeRegistry& types) { types.Register<ResourceManager>("ResourceManager"); }
