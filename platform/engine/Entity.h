// engine::Entity: a named object of a scene, with an active flag, a parent, children, a transform
// and components.
//
// Entities of a scene are owned by the scene (roots) or by their parent (children). An entity
// made with CreateDetached() lives in no scene: it is a template (an asset's entity template)
// whose components get no steps; Instantiate() deep-copies it into a scene. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/engine/Component.h"
#include "platform/engine/Graphics.h"

namespace engine {

class Scene;

class Entity : public core::Lifetime {
 public:
  ~Entity();
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // A template entity in no scene; its components get no steps.
  static std::unique_ptr<Entity> CreateDetached(std::string name);

  const std::string& name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }

  // The entity's own active flag.
  bool activeSelf() const { return _active; }
  void SetActive(bool active) { _active = active; }
  // Active, and every parent active too.
  bool activeInHierarchy() const;

  Transform transform;

  Entity* parent() const { return _parent; }
  const std::vector<std::unique_ptr<Entity>>& children() const { return _children; }
  // The scene that holds this entity, or nullptr for a detached one.
  Scene* scene() const { return _scene; }
  // The top of this entity's hierarchy.
  Entity& Root();

  // Creates a child (in the same scene, or detached with this entity).
  Entity& CreateChild(std::string name);
  // Moves this entity under `newParent` (nullptr: a root of its scene). Both must be in one scene.
  void SetParent(Entity* newParent);
  // The descendant at a "/"-separated path of child names ("Panel/Ok"), or nullptr.
  Entity* FindChild(std::string_view path) const;

  // Adds a component and, for an entity in a scene, calls its OnCreate at once.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    return static_cast<T&>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  Component& AddComponent(std::unique_ptr<Component> component);

  const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

  // The first live component of type T (or derived) on this entity.
  template <class T>
  T* GetComponent() const {
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) return t;
    return nullptr;
  }
  // The first on this entity or a descendant (depth first); inactive ones only if asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& child : _children)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  // All on this entity and its descendants (depth first); inactive ones only if asked.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> found;
    CollectInChildren(found, includeInactive);
    return found;
  }

  // Set when Destroy() was called and the end of the frame has not come yet.
  bool IsDestroyPending() const { return _destroyPending; }

 private:
  friend class Scene;
  friend class Engine;
  friend class SceneBuilder;
  explicit Entity(std::string name) : _name(std::move(name)) {}

  template <class T>
  void CollectInChildren(std::vector<T*>& found, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) found.push_back(t);
    for (const auto& child : _children) child->CollectInChildren(found, includeInactive);
  }
  void SetSceneRecursive(Scene* scene);

  std::string _name;
  bool _active = true;
  bool _destroyPending = false;
  Entity* _parent = nullptr;
  Scene* _scene = nullptr;
  std::vector<std::unique_ptr<Entity>> _children;
  std::vector<std::unique_ptr<Component>> _components;
};

}  // namespace engine
