// IDispatcher: the operations of a bus of named events.
//
// Listeners are registered under a key, given as a name (hashed, see EventName) or directly as a
// number; names and numbers share one key space. `dispatchEvent` and `dispatch` are the same
// operation under two names: it calls, at once and in the same call, the data listeners and then
// the plain listeners of the key, each kind in registration order. An exception raised by a
// listener ends the dispatch there and reaches the caller.
//
// Main thread only. Implemented by EventDispatcherBase (a plain object, also the process-wide
// bus EventMgr::Event()) and by the component EventDispatcher.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/core/Value.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventName.h"

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;

  // Appends a plain listener under the name's key; duplicates are kept and run once each.
  virtual void addEventListener(EventName eventName, EventHandlerFunction listener) = 0;
  // Appends a plain listener under the key.
  virtual void addEventListener(std::int32_t eventID, EventHandlerFunction listener) = 0;
  // Appends a data listener under the name's key.
  virtual void addEventListener(EventName eventName, DataEventHandlerFunction listener) = 0;
  // Appends a data listener under the key.
  virtual void addEventListener(std::int32_t eventID, DataEventHandlerFunction listener) = 0;

  // Removes the first equal plain listener (same target, same method) under the name's key; the
  // key goes when its list is empty. Removing what is not registered does nothing.
  virtual void removeEventListener(EventName eventName, const EventHandlerFunction& listener) = 0;
  // Removes the first equal plain listener under the key.
  virtual void removeEventListener(std::int32_t eventID, const EventHandlerFunction& listener) = 0;
  // Removes the first equal data listener under the name's key.
  virtual void removeEventListener(EventName eventName,
                                   const DataEventHandlerFunction& listener) = 0;
  // Removes the first equal data listener under the key.
  virtual void removeEventListener(std::int32_t eventID,
                                   const DataEventHandlerFunction& listener) = 0;

  // Dispatches by key: empty name, null payload.
  virtual void dispatchEvent(std::int32_t eventID) = 0;
  // Dispatches by key with a payload; the event's name is empty.
  virtual void dispatchEvent(std::int32_t eventID, core::Value data) = 0;
  // Dispatches by name, null payload.
  virtual void dispatchEvent(EventName eventName) = 0;
  // Dispatches by name with a payload.
  virtual void dispatchEvent(EventName eventName, core::Value data) = 0;

  // The same as dispatchEvent(eventID).
  virtual void dispatch(std::int32_t eventID) { dispatchEvent(eventID); }
  // The same as dispatchEvent(eventID, data).
  virtual void dispatch(std::int32_t eventID, core::Value data) {
    dispatchEvent(eventID, std::move(data));
  }
  // The same as dispatchEvent(eventName).
  virtual void dispatch(EventName eventName) { dispatchEvent(eventName); }
  // The same as dispatchEvent(eventName, data).
  virtual void dispatch(EventName eventName, core::Value data) {
    dispatchEvent(eventName, std::move(data));
  }

  // Removes every listener of both kinds.
  virtual void clearEvents() = 0;
};
