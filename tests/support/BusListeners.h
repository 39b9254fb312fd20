// Listeners a test adds to the process-wide bus (EventMgr::Event()), removed again when the
// holder goes: a fixture keeps one as a member, so no listener of a finished test (capturing its
// fixture) is called by a later test of the same program.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/common/EventMgr.h"

namespace testing_support {

class BusListeners {
 public:
  BusListeners() = default;
  BusListeners(const BusListeners&) = delete;
  BusListeners& operator=(const BusListeners&) = delete;
  ~BusListeners() {
    for (auto& [name, listener] : _added)
      std::visit([&name](auto& l) { EventMgr::Event().removeEventListener(EventName(name), l); }, listener);
  }

  // Adds `listener` for the event `name` until this holder goes.
  template <class Listener>
  void Add(std::string name, Listener listener) {
    EventMgr::Event().addEventListener(EventName(name), listener);
    _added.emplace_back(std::move(name), std::move(listener));
  }

 private:
  std::vector<std::pair<std::string, std::variant<EventHandlerFunction, DataEventHandlerFunction>>> _added;
};

}  // namespace testing_support
