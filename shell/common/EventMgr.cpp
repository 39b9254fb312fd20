/*
 * Creates the process-wide bus on first use; setting an observer goes through the same accessor,
 * so it works before anything else has touched the bus.
 */
#include "shell/common/EventMgr.h"

#include <utility>

EventDispatcherBase* EventMgr::_event = nullptr;

EventDispatcherBase& EventMgr::Event() {
  if (_event == nullptr) _event = new EventDispatcherBase();
  return *_event;
}

void EventMgr::SetDispatchObserver(DispatchObserver observer) {
  Event().SetDispatchObserver(std::move(observer));
}
