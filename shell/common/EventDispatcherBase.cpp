#include "shell/common/EventDispatcherBase.h"

#include <algorithm>
#include <utility>

namespace {

// A map's list for writing: a shared list (a dispatch is walking it) is copied first, so the
// walk keeps the list it started with.
template <class F>
std::vector<F>& Writable(std::shared_ptr<const std::vector<F>>& list) {
  if (list.use_count() > 1) list = std::make_shared<std::vector<F>>(*list);
  // Every list is made as a non-const vector (here and in Add); the map only views it as const
  // so that the maps handed out by listners() cannot change it.
  return const_cast<std::vector<F>&>(*list);
}

template <class F>
void Add(ListenerMap<F>& map, std::int32_t key, F&& listener) {
  const auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(key, std::make_shared<std::vector<F>>(1, std::move(listener)));
    return;
  }
  Writable(it->second).push_back(std::move(listener));
}

template <class F>
void Remove(ListenerMap<F>& map, std::int32_t key, const F& listener) {
  const auto it = map.find(key);
  if (it == map.end()) return;
  const auto& current = *it->second;
  const auto found = std::find(current.begin(), current.end(), listener);
  if (found == current.end()) return;
  if (current.size() == 1) {
    map.erase(it);
    return;
  }
  const auto index = found - current.begin();
  auto& list = Writable(it->second);
  list.erase(list.begin() + index);
}

template <class F>
std::shared_ptr<const std::vector<F>> Snapshot(const ListenerMap<F>& map, std::int32_t key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// Calls each live listener of `list` that the event lets through, in order, until the bus is
// destroyed.
template <class F, class Guard, class... Args>
void Walk(const std::vector<F>& list, const Guard& guard, CEvent& event, Args&... args) {
  for (const F& listener : list) {
    if (guard.BusDestroyed()) return;
    if (!listener.IsAlive()) continue;  // its object is gone: not even its address is used
    if (!event.canBeDisptached(listener.Target())) continue;
    listener(args...);
  }
}

}  // namespace

// Links a dispatch into the bus's list of running dispatches and unlinks it on every exit,
// unless the bus was destroyed meanwhile.
class EventDispatcherBase::FrameGuard {
 public:
  explicit FrameGuard(EventDispatcherBase& bus) : _bus(bus), _frame{bus._frames} {
    bus._frames = &_frame;
  }
  ~FrameGuard() {
    if (!_frame.busDestroyed) _bus._frames = _frame.outer;
  }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
  bool BusDestroyed() const { return _frame.busDestroyed; }

 private:
  EventDispatcherBase& _bus;
  DispatchFrame _frame;
};

EventDispatcherBase::~EventDispatcherBase() {
  for (DispatchFrame* frame = _frames; frame != nullptr; frame = frame->outer)
    frame->busDestroyed = true;
}

void EventDispatcherBase::addEventListener(EventName eventName, EventHandlerFunction listener) {
  Add(_listners, eventName.key(), std::move(listener));
}
void EventDispatcherBase::addEventListener(std::int32_t eventID, EventHandlerFunction listener) {
  Add(_listners, eventID, std::move(listener));
}
void EventDispatcherBase::addEventListener(EventName eventName,
                                           DataEventHandlerFunction listener) {
  Add(_dataListners, eventName.key(), std::move(listener));
}
void EventDispatcherBase::addEventListener(std::int32_t eventID,
                                           DataEventHandlerFunction listener) {
  Add(_dataListners, eventID, std::move(listener));
}

void EventDispatcherBase::removeEventListener(EventName eventName,
                                              const EventHandlerFunction& listener) {
  Remove(_listners, eventName.key(), listener);
}
void EventDispatcherBase::removeEventListener(std::int32_t eventID,
                                              const EventHandlerFunction& listener) {
  Remove(_listners, eventID, listener);
}
void EventDispatcherBase::removeEventListener(EventName eventName,
                                              const DataEventHandlerFunction& listener) {
  Remove(_dataListners, eventName.key(), listener);
}
void EventDispatcherBase::removeEventListener(std::int32_t eventID,
                                              const DataEventHandlerFunction& listener) {
  Remove(_dataListners, eventID, listener);
}

void EventDispatcherBase::dispatchEvent(std::int32_t eventID) { Dispatch(eventID, {}, {}); }
void EventDispatcherBase::dispatchEvent(std::int32_t eventID, core::Value data) {
  Dispatch(eventID, {}, std::move(data));
}
void EventDispatcherBase::dispatchEvent(EventName eventName) {
  Dispatch(eventName.key(), eventName.text(), {});
}
void EventDispatcherBase::dispatchEvent(EventName eventName, core::Value data) {
  Dispatch(eventName.key(), eventName.text(), std::move(data));
}

void EventDispatcherBase::clearEvents() {
  _listners.clear();
  _dataListners.clear();
}

void EventDispatcherBase::SetDispatchObserver(DispatchObserver observer) {
  _observer = observer ? std::make_shared<const DispatchObserver>(std::move(observer)) : nullptr;
}

void EventDispatcherBase::Dispatch(std::int32_t key, std::string_view name, core::Value&& data) {
  CEvent event(CEvent::ViewName{}, key, name, std::move(data), this);
  FrameGuard guard(*this);
  if (_observer) {
    // Held for the call, so an observer that replaces itself is not destroyed while it runs.
    const auto observer = _observer;
    (*observer)(key, name, event.data());
    if (guard.BusDestroyed()) return;
  }
  if (const auto dataList = Snapshot(_dataListners, key)) {
    Walk(*dataList, guard, event, event);
    if (guard.BusDestroyed()) return;
  }
  if (const auto plainList = Snapshot(_listners, key)) Walk(*plainList, guard, event);
}
