// EventMgr: holder of the process-wide bus of named events.
//
// EventMgr::Event() is the bus through which the shell's parts and the game code talk. It is
// created on first use and lives until the process ends: it is never replaced, cleared or
// destroyed by the shell, so owners that outlive static destruction may still remove their
// listeners. The dispatch observer sees every dispatch on this bus (the launcher's trace).
//
// Main thread only. Not for buses of single scene objects: those are EventDispatcher components.
#pragma once

#include "shell/common/EventDispatcherBase.h"

class EventMgr {
 public:
  // The process-wide bus, created on first access.
  static EventDispatcherBase& Event();
  // Sets the observer called once per dispatch on the process-wide bus before its listeners;
  // an empty function removes it.
  static void SetDispatchObserver(DispatchObserver observer);

 private:
  static EventDispatcherBase* _event;  // never deleted
};
