#include "shell/common/EventDispatcher.h"

void EventDispatcher::OnDestroy() { clearEvents(); }
