// CEvent: the event object of one dispatch, and the two listener kinds of the bus.
//
// A dispatch creates one CEvent and hands it by reference to each data listener in turn. It
// carries the key, the name (empty for a dispatch by key), the payload (null when none) and the
// dispatching bus, and the two stop flags that listeners set to cut the dispatch short:
//   stopPropagation()           from now on only listeners of the same target object run;
//   stopImmediatePropagation()  no further listener runs.
// The flags hold for the whole dispatch, data listeners and plain listeners alike.
//
// Main thread only. Not copyable: a listener that wants to keep the payload copies data().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Callable.h"
#include "platform/core/Value.h"

class CEvent;
class IDispatcher;

// A plain listener: takes nothing (a bound method, a static function or a lambda).
using EventHandlerFunction = core::Callable<void()>;
// A data listener: takes the event.
using DataEventHandlerFunction = core::Callable<void(CEvent&)>;

class CEvent {
 public:
  // An event that owns its name and payload; both flags false, no current target.
  CEvent(std::int32_t id, std::string name, core::Value data, IDispatcher* dispatcher)
      : _ownedName(std::move(name)), _id(id), _name(_ownedName), _data(std::move(data)),
        _dispatcher(dispatcher) {}
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // The event's key.
  std::int32_t id() const { return _id; }
  // The name given to the dispatch; empty for a dispatch by key.
  std::string_view name() const { return _name; }
  // The payload; a null Value when the dispatch had none.
  const core::Value& data() const { return _data; }
  // The bus that dispatches this event.
  IDispatcher* dispatcher() const { return _dispatcher; }
  // The same as dispatcher().
  IDispatcher* target() const { return _dispatcher; }
  // True once stopPropagation() or stopImmediatePropagation() was called.
  bool isStoped() const { return _isStoped; }
  // True once stopImmediatePropagation() was called.
  bool isLocked() const { return _isLocked; }
  // Target object of the listener being called (nullptr for static functions and lambdas).
  const void* currentTarget() const { return _currentTarget; }

  // Only listeners whose target is currentTarget() run from now on.
  void stopPropagation() { _isStoped = true; }
  // No further listener runs in this dispatch.
  void stopImmediatePropagation() {
    _isStoped = true;
    _isLocked = true;
  }
  // The test applied before each call: false when locked; when stopped, true only for the current
  // target; otherwise makes `target` the current target and returns true.
  bool canBeDisptached(const void* target) {
    if (_isLocked) return false;
    if (_isStoped) return target == _currentTarget;
    _currentTarget = target;
    return true;
  }

 private:
  friend class EventDispatcherBase;
  struct ViewName {};
  // The dispatch's own event: views the name, which the dispatch keeps alive while it runs.
  CEvent(ViewName, std::int32_t id, std::string_view name, core::Value&& data,
         IDispatcher* dispatcher)
      : _id(id), _name(name), _data(std::move(data)), _dispatcher(dispatcher) {}

  std::string _ownedName;  // empty unless made through the public constructor
  std::int32_t _id;
  std::string_view _name;
  core::Value _data;
  IDispatcher* _dispatcher;
  bool _isStoped = false;
  bool _isLocked = false;
  const void* _currentTarget = nullptr;
};
