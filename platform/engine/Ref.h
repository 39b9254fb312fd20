// engine::Ref<T>: a checked weak handle to an engine object (entity or component).
//
// A Ref yields nullptr once its object is gone, so a field that points at another object of the
// scene (a widget of the loading screen, a routine's host) can outlive it safely. Main thread only.
#pragma once

#include "platform/core/Lifetime.h"

namespace engine {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : _object(object), _token(object ? object->Token() : core::LivenessToken{}) {}
  Ref(T& object) : Ref(&object) {}

  // The object, or nullptr when it is gone or was never set.
  T* get() const { return _object && !_token.expired() ? _object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& other) const { return get() == other.get(); }
  bool operator==(const T* other) const { return get() == other; }

 private:
  T* _object = nullptr;
  core::LivenessToken _token;
};

}  // namespace engine
