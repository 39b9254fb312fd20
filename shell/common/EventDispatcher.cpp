/*
 * Clears the component's listeners on destruction and registers its type.
 */
#include "shell/common/EventDispatcher.h"

#include "platform/engine/TypeRegistry.h"

// A running walk keeps its snapshot.
void EventDispatcher::OnDestroy() { clearEvents(); }

void RegisterCommonTypes(engine::TypeRegistry& types) { types.Register<EventDispatcher>("EventDispatcher"); }
