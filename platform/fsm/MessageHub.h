// fsm::MessageHub and fsm::ListenerGroup: a process-wide hub of typed messages.
//
// A message is an object of a class derived from fsm::Message. Listeners register for one
// message class (the exact class: a listener of a base class does not hear derived ones) and are
// called with the message, at once, inside Send(), in the order they registered. A listener
// group keeps the registrations of one owner, one callback per registration, and removes them
// all at once (RemoveAllListener, or when the group is destroyed).
//
// Listeners are comparable bound callables (core::Bind): one bound to an object that is gone is
// skipped. A listener removed while a message is being delivered is not called for it; one added
// then is called from the next Send() on. An exception thrown by a listener ends the delivery and
// reaches the sender.
//
// Main thread only; no locking. Not the launcher's bus of named events: this hub carries typed
// messages between the parts of one subsystem and the game code.
#pragma once

#include <cstdint>
#include <cstddef>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/core/Callable.h"

namespace fsm {

// Base of every message class.
class Message {
 public:
  virtual ~Message() = default;

  // The message as a T (its exact class or a base of it), or nullptr.
  template <class T>
  const T* As() const {
    return dynamic_cast<const T*>(this);
  }
};

using MessageListener = core::Callable<void(const Message&)>;

class MessageHub {
 public:
  using ListenerId = std::uint64_t;

  // Registers `listener` for messages of exactly the class `type`; returns the id that removes it.
  static ListenerId AddListener(std::type_index type, MessageListener listener);
  template <class T>
  static ListenerId AddListener(MessageListener listener) {
    return AddListener(std::type_index(typeid(T)), std::move(listener));
  }
  // Removes one registration; an unknown id does nothing.
  static void RemoveListener(ListenerId id);
  // Delivers `message` to the listeners of its class, at once.
  static void Send(const Message& message);
  // How many listeners are registered for the class `type`.
  static std::size_t ListenerCount(std::type_index type);
  template <class T>
  static std::size_t ListenerCount() {
    return ListenerCount(std::type_index(typeid(T)));
  }
};

// The registrations of one owner, removed all at once.
class ListenerGroup {
 public:
  ListenerGroup() = default;
  ~ListenerGroup() { RemoveAllListener(); }
  ListenerGroup(const ListenerGroup&) = delete;
  ListenerGroup& operator=(const ListenerGroup&) = delete;

  // Registers `listener` for messages of class T.
  template <class T>
  void AddListener(MessageListener listener) {
    _ids.push_back(MessageHub::AddListener<T>(std::move(listener)));
  }
  // Removes every registration this group made.
  void RemoveAllListener();
  // How many registrations the group holds.
  std::size_t Count() const { return _ids.size(); }

 private:
  std::vector<MessageHub::ListenerId> _ids;
};

}  // namespace fsm
