/*
 * Answers a component's questions from its entity and hands its routine calls to the current
 * engine's runner, with the component as owner; the routine calls throw std::logic_error when no
 * engine exists.
 */
#include "platform/engine/Component.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Entity.h"

namespace engine {

Component::~Component() = default;

const std::string& Component::name() const { return _entity->name(); }

bool Component::IsActiveAndEnabled() const {
  return enabled && !_destroyed && _entity && _entity->activeInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return Engine::Instance().Routines().Start(std::move(routine), Token(), this);
}

void Component::StopRoutine(RoutineHandle handle) { Engine::Instance().Routines().Stop(handle); }

void Component::StopAllRoutines() { Engine::Instance().Routines().StopAll(this); }

}  // namespace engine
