// EventDispatcher: a bus of named events attached to a scene object.
//
// The same operations and the same two listener maps as EventDispatcherBase, on an engine
// component, for code that wants a bus of its own on an entity (the shell itself uses the
// process-wide EventMgr::Event()). Destroying the component clears both maps; a dispatch that is
// running when the component's memory is released ends there. An instantiated copy starts with
// no listeners.
//
// Main thread only, like every component.
#pragma once

#include "platform/engine/Component.h"
#include "shell/common/EventDispatcherBase.h"

class EventDispatcher : public engine::Component, public EventDispatcherBase {
 public:
  // Clears both maps.
  void OnDestroy() override;
};

namespace engine {
class TypeRegistry;
}

// Registers the component types of shell/common: EventDispatcher.
void RegisterCommonTypes(engine::TypeRegistry& types);
