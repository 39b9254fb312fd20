/*
 * Keeps a tree of entities in which one unique_ptr holds each entity: in its parent's child list,
 * in the scene's root list, or with the caller for a detached top. Creating or moving an entity
 * must keep that list and the _parent back pointer in step. A component reaches the engine only
 * when its entity has a scene.
 */
#include "platform/engine/Entity.h"

#include <cassert>

#include "platform/engine/Engine.h"
#include "platform/engine/Scene.h"

namespace engine {

Entity::~Entity() = default;

std::unique_ptr<Entity> Entity::CreateDetached(std::string name) {
  return std::unique_ptr<Entity>(new Entity(std::move(name)));
}

bool Entity::activeInHierarchy() const {
  for (const Entity* e = this; e; e = e->_parent)
    if (!e->_active) return false;
  return true;
}

Entity& Entity::Root() {
  Entity* e = this;
  while (e->_parent) e = e->_parent;
  return *e;
}

Entity& Entity::CreateChild(std::string name) {
  auto child = std::unique_ptr<Entity>(new Entity(std::move(name)));
  child->_parent = this;
  child->_scene = _scene;
  _children.push_back(std::move(child));
  return *_children.back();
}

void Entity::SetParent(Entity* newParent) {
  if (newParent == _parent) return;
  assert((!newParent || newParent->_scene == _scene) && "SetParent: both entities must be in one scene");
  // Finding this entity above the new parent would mean a cycle, with the subtree cut off from
  // every root.
  for (Entity* e = newParent; e; e = e->_parent)
    assert(e != this && "SetParent: an entity cannot become its own descendant");
  std::vector<std::unique_ptr<Entity>>& from = _parent ? _parent->_children : _scene->_roots;
  std::unique_ptr<Entity> self;
  for (auto it = from.begin(); it != from.end(); ++it) {
    if (it->get() == this) {
      // Ownership leaves the list before the slot is erased; erasing first would destroy the
      // entity and its whole subtree.
      self = std::move(*it);
      from.erase(it);
      break;
    }
  }
  assert(self && "SetParent: entity not found under its parent");
  _parent = newParent;
  (newParent ? newParent->_children : _scene->_roots).push_back(std::move(self));
}

// "Panel/Ok" first matches "Panel", then loops with "Ok". The first live child with a matching
// name is taken without backtracking, and an empty path gives this entity.
Entity* Entity::FindChild(std::string_view path) const {
  const Entity* current = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const Entity* next = nullptr;
    for (const auto& child : current->_children) {
      if (child->_name == segment && !child->_destroyPending) {
        next = child.get();
        break;
      }
    }
    if (!next) return nullptr;
    current = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Entity*>(current);
}

Component& Entity::AddComponent(std::unique_ptr<Component> component) {
  Component& added = *component;
  // Set before the engine sees the component, so its creation step can already reach the entity.
  added._entity = this;
  _components.push_back(std::move(component));
  if (_scene) {
    Engine& engine = Engine::Instance();
    engine.RegisterComponent(added);
    engine.CreateComponents({&added});
  }
  return added;
}

void Entity::SetSceneRecursive(Scene* scene) {
  _scene = scene;
  for (auto& child : _children) child->SetSceneRecursive(scene);
}

}  // namespace engine
