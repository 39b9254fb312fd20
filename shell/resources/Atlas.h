// Atlas and AtlasMgr: sprites by "atlas/sprite" name, from sprite atlases loaded once.
//
// The game code names an image by the atlas name, a "/" and the sprite name. AtlasMgr loads the
// atlas "Atlas/" + name through the resource manager the first time, keeps it in a process-wide
// cache by name, and takes the sprite out of it. Because the resource manager loads atlases
// synchronously, the callbacks run inside the call. A name without "/" and an unknown sprite give
// the callback an empty sprite; an atlas that cannot be loaded gives no callback at all.
// Clear() empties the cache; the atlases stay loaded by the resource manager.
//
// Static, main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/assets/Objects.h"
#include "platform/core/Callable.h"
#include "platform/engine/Graphics.h"

class Atlas {
 public:
  static constexpr std::string_view AtlasPath = "Atlas/";  // location prefix of the atlases
};

class AtlasMgr {
 public:
  using SpriteCallback = core::Callable<void(std::shared_ptr<const engine::Sprite>)>;
  using AtlasCallback = core::Callable<void(std::shared_ptr<assets::SpriteAtlas>)>;

  // Loaded atlases by name; the first stored for a name stays.
  static inline std::unordered_map<std::string, std::shared_ptr<assets::SpriteAtlas>> atlasCache;

  // Delivers the sprite named by `path` ("atlas/sprite"; pieces after the second are ignored).
  static void LoadImage(const std::string& path, SpriteCallback callback);
  // Loads the atlas "Atlas/" + `path` and delivers it, then caches it.
  static void LoadAtlas(const std::string& path, AtlasCallback callback);
  // Empties the cache.
  static void Clear() { atlasCache.clear(); }
};
