// EventDispatcherBase: a synchronous bus of named events (a plain object implementing IDispatcher).
//
// Two maps hold the listeners: `listners` (plain) and `dataListners` (data), each key to a list
// in registration order; a key never maps to an empty list. A dispatch of (key, name, data):
//   1. creates one CEvent;
//   2. walks a snapshot of the key's data listeners, calling each that passes
//      CEvent::canBeDisptached(its target);
//   3. then takes a snapshot of the key's plain listeners (only now, so a data listener that
//      adds or removes a plain listener of the key changes this dispatch) and walks it alike.
// A listener added or removed while its kind is walked does not change the walk: a removed one
// is still called, an added one is not. A listener may dispatch from inside its call; that
// dispatch runs to its end first (nested, depth-first). Nothing is queued or returned; an
// event without listeners is dropped.
//
// Liveness: a listener bound to an object deriving from core::Lifetime is skipped once the
// object is gone (it never becomes the current target and is never called). A bus destroyed by
// one of its own listeners ends the running dispatches at once, without touching its memory.
//
// Cost: a snapshot is a shared reference to the list (copy on write), so a dispatch allocates
// nothing; a registration during a walk copies that one list.
//
// Main thread only; no locking. Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <map>
#include <vector>

#include "platform/core/Value.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventName.h"
#include "shell/common/IDispatcher.h"

// Called once per dispatch, before any listener: the key, the name ("" for a dispatch by key)
// and the payload (null when none).
using DispatchObserver =
    std::function<void(std::int32_t key, std::string_view name, const core::Value& data)>;

// Key to listener list. A list is shared with the dispatches walking it and copied on change.
// An ordered map: with the few dozen keys of a start its lookup beats hashing the key again.
template <class F>
using ListenerMap = std::map<std::int32_t, std::shared_ptr<const std::vector<F>>>;

class EventDispatcherBase : public IDispatcher {
 public:
  EventDispatcherBase() = default;
  ~EventDispatcherBase() override;
  EventDispatcherBase(const EventDispatcherBase&) = delete;
  EventDispatcherBase& operator=(const EventDispatcherBase&) = delete;

  void addEventListener(EventName eventName, EventHandlerFunction listener) override;
  void addEventListener(std::int32_t eventID, EventHandlerFunction listener) override;
  void addEventListener(EventName eventName, DataEventHandlerFunction listener) override;
  void addEventListener(std::int32_t eventID, DataEventHandlerFunction listener) override;
  // Registration by key with an event-graph name, which has no effect.
  void addEventListener(std::int32_t eventID, EventHandlerFunction listener,
                        std::string_view /*eventGraphName*/) {
    addEventListener(eventID, std::move(listener));
  }
  // Registration by key with an event-graph name, which has no effect.
  void addEventListener(std::int32_t eventID, DataEventHandlerFunction listener,
                        std::string_view /*eventGraphName*/) {
    addEventListener(eventID, std::move(listener));
  }

  void removeEventListener(EventName eventName, const EventHandlerFunction& listener) override;
  void removeEventListener(std::int32_t eventID, const EventHandlerFunction& listener) override;
  void removeEventListener(EventName eventName, const DataEventHandlerFunction& listener) override;
  void removeEventListener(std::int32_t eventID,
                           const DataEventHandlerFunction& listener) override;

  void dispatchEvent(std::int32_t eventID) override;
  void dispatchEvent(std::int32_t eventID, core::Value data) override;
  void dispatchEvent(EventName eventName) override;
  void dispatchEvent(EventName eventName, core::Value data) override;

  void clearEvents() override;
  // Clears both maps (the destruction step of a bus).
  void OnDestroy() { clearEvents(); }

  // Plain listeners by key.
  const ListenerMap<EventHandlerFunction>& listners() const { return _listners; }
  // Data listeners by key.
  const ListenerMap<DataEventHandlerFunction>& dataListners() const { return _dataListners; }

  // Sets the observer called once per dispatch on this bus before its listeners; an empty
  // function removes it. Without an observer a dispatch pays one pointer test.
  void SetDispatchObserver(DispatchObserver observer);

 private:
  // One running dispatch; the destructor marks every one so none touches a freed bus.
  struct DispatchFrame {
    DispatchFrame* outer;
    bool busDestroyed = false;
  };
  class FrameGuard;

  void Dispatch(std::int32_t key, std::string_view name, core::Value&& data);

  ListenerMap<EventHandlerFunction> _listners;
  ListenerMap<DataEventHandlerFunction> _dataListners;
  std::shared_ptr<const DispatchObserver> _observer;
  DispatchFrame* _frames = nullptr;  // innermost running dispatch
};
