// engine::Signal<A...>: a widget's listener list (a button's clicks, a toggle's changes).
//
// Listeners are comparable bound callables (core::Bind), so one can be removed again; a listener
// whose object is gone is skipped. Invoke() walks a copy of the list, so a listener may add or
// remove listeners (itself included) while it runs. Main thread only.
#pragma once

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/core/Callable.h"

namespace engine {

template <class... A>
class Signal {
 public:
  using Listener = core::Callable<void(A...)>;

  void AddListener(Listener listener) { _listeners.push_back(std::move(listener)); }
  // Removes the first listener equal to `listener` (same target and method).
  void RemoveListener(const Listener& listener) {
    auto it = std::find(_listeners.begin(), _listeners.end(), listener);
    if (it != _listeners.end()) _listeners.erase(it);
  }
  void RemoveAllListeners() { _listeners.clear(); }
  std::size_t ListenerCount() const { return _listeners.size(); }

  void Invoke(A... args) const {
    const std::vector<Listener> snapshot = _listeners;
    for (const auto& listener : snapshot) listener(args...);
  }
  // As Invoke, but a listener that throws is handed to `onError` (with std::current_exception())
  // and the listeners after it are still called: for answers that every listener must hear.
  template <class OnError>
  void InvokeEach(OnError&& onError, A... args) const {
    const std::vector<Listener> snapshot = _listeners;
    for (const auto& listener : snapshot) {
      try {
        listener(args...);
      } catch (...) {
        onError(std::current_exception());
      }
    }
  }

 private:
  std::vector<Listener> _listeners;
};

}  // namespace engine
