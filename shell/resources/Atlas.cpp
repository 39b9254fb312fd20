/*
 * Resolves an image name to a sprite by splitting off the atlas name and trying the cache, then
 * the resource manager. LoadImage wraps the caller's callback in one that picks the sprite, and
 * LoadAtlas runs that wrapper once the atlas is there. Both share atlasCache, keyed by the bare
 * atlas name without its location prefix.
 */
#include "shell/resources/Atlas.h"

#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/StaticState.h"
#include "shell/resources/ResourceManager.h"

namespace {

// The cached atlases belong to the package of the engine that loaded them: the next engine of
// the process (engine::ResetStaticState) starts with none.
[[maybe_unused]] const bool kStaticReset = engine::RegisterStaticReset(&AtlasMgr::Clear);

// Splits at every "/", empty pieces kept.
std::vector<std::string> Pieces(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', start)) {
    pieces.emplace_back(path.substr(start, at - start));
    start = at + 1;
  }
  // The text after the last slash is added even when empty, so pieces[0] exists for every input:
  // "a/b" gives "a" and "b", and "a" gives just "a".
  pieces.emplace_back(path.substr(start));
  return pieces;
}

}  // namespace

void AtlasMgr::LoadImage(const std::string& path, SpriteCallback callback) {
  const std::vector<std::string> pieces = Pieces(path);
  if (pieces.size() < 2) {
    if (callback) callback(nullptr);
    return;
  }
  const std::string spriteName = pieces[1];
  if (auto cached = atlasCache.find(pieces[0]); cached != atlasCache.end()) {
    if (callback) callback(cached->second->GetSprite(spriteName));
    return;
  }
  // The wrapper can use atlas unchecked because LoadAtlas does not call back with a null one.
  LoadAtlas(pieces[0], AtlasCallback([callback, spriteName](std::shared_ptr<assets::SpriteAtlas> atlas) {
              if (callback) callback(atlas->GetSprite(spriteName));
            }));
}

void AtlasMgr::LoadAtlas(const std::string& path, AtlasCallback callback) {
  ResourceManager* resources = ResourceManager::Instance();
  if (!resources) {
    engine::Log::Warning("AtlasMgr: no ResourceManager is registered; atlas \"" + path + "\" not loaded");
    return;
  }
  resources->Load<assets::SpriteAtlas>(std::string(Atlas::AtlasPath) + path,
                                       ResourceCallback<assets::SpriteAtlas>([callback, path](std::shared_ptr<assets::SpriteAtlas> atlas) {
                                         if (!atlas) return;
                                         if (callback) callback(atlas);
                                         // Stored after the callback, so a callback that asks for
                                         // the same atlas goes to the resource manager again;
                                         // try_emplace then keeps the inner call's entry.
                                         atlasCache.try_emplace(path, atlas);
                                       }),
                                       0);
}
