// engine::Component: behaviour attached to an entity, stepped by the engine.
//
// Lifecycle, in the order the engine calls the steps (main thread only):
//   OnCreate   once, when the component is created: at once for AddComponent, and after every
//              field of the scene or template has been set for a loaded scene or an instantiated
//              entity. Called whether or not the entity is active.
//   OnStart    once, in the first frame in which the component is enabled and its entity active
//              in the hierarchy, before any OnUpdate of that frame.
//   OnUpdate   every frame while enabled and active, after OnStart.
//   OnGui      every frame while enabled and active, in the immediate-mode GUI pass.
//   OnDestroy  once, when the component or its entity is destroyed (at the end of the frame for
//              Destroy, at once for DestroyImmediate, and when its scene is unloaded).
// Components of detached entities (templates that live in no scene) get no steps at all.
//
// Routines started on a component (StartRoutine) end when the component is destroyed.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Lifetime.h"
#include "platform/engine/Routine.h"

namespace engine {

class Entity;

class Component : public core::Lifetime {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The entity this component is attached to.
  Entity& entity() const { return *_entity; }
  // The name of its entity.
  const std::string& name() const;

  // When false, the engine skips OnStart, OnUpdate and OnGui.
  bool enabled = true;
  // Enabled and its entity active in the hierarchy.
  bool IsActiveAndEnabled() const;
  // True until the component has been destroyed (OnDestroy has run).
  bool IsLive() const { return IsAlive(); }

  // Starts a routine hosted by this component; it runs at once up to its first wait.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  virtual void OnCreate() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnGui() {}
  virtual void OnDestroy() {}

 private:
  friend class Entity;
  friend class Engine;
  friend class SceneBuilder;
  Entity* _entity = nullptr;
  bool _created = false;
  bool _started = false;
  bool _destroyed = false;
  bool _registered = false;  // stepped by the engine (its entity is in a scene)

  void EndComponentLifetime() { EndLifetime(); }
};

}  // namespace engine
