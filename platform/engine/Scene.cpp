/*
 * Owns a scene's root entities and finds entities by path from them.
 */
#include "platform/engine/Scene.h"

#include "platform/engine/SceneBuilder.h"

namespace engine {

std::string_view SceneModeName(SceneMode mode) { return mode == SceneMode::Single ? "single" : "additive"; }

Scene::~Scene() = default;

Entity& Scene::CreateRoot(std::string name) {
  auto root = Entity::CreateDetached(std::move(name));
  root->_scene = this;
  _roots.push_back(std::move(root));
  return *_roots.back();
}

// For "Canvas/Loading" the root "Canvas" is asked for "Loading"; if it has none, a later root of
// the same name is tried. Roots pending destruction are passed over.
Entity* Scene::Find(std::string_view path) const {
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (const auto& root : _roots) {
    if (root->name() != first || root->IsDestroyPending()) continue;
    if (slash == std::string_view::npos) return root.get();
    if (Entity* found = root->FindChild(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

}  // namespace engine
