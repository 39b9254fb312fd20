/*
 * Clears the events as part of OnDestroy, without a separate call.
 */
#include "shell/launch/EventDispatcher.h"

void EventDispatcher::OnDestroy() { clearEvents(); }
