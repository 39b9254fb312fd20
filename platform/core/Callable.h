// core::Callable<R(A...)>: a comparable bound callable.
//
// A Callable is a target object (possibly none) plus a method. Two Callables are equal when they
// have the same target and the same method, which is what a listener list needs to remove "the
// first entry equal to this listener". Make them with:
//   core::Bind(obj, &Type::Method)   a member function bound to obj
//   core::Bind(&FreeFunction)        a static function (no target)
//   core::Callable<void()>(lambda)   an ad-hoc callable, equal only to its own copies
//
// When the target derives from core::Lifetime the Callable keeps a weak liveness token: once the
// target is gone, IsAlive() is false and calling it does nothing (returns R{}), so a listener
// whose object was destroyed is skipped, never called on freed memory.
//
// Calls happen on the thread that owns the target (the engine's main thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <memory>
#include <utility>

#include "platform/core/Lifetime.h"

namespace core {

// Identity of a method: the bytes of its pointer plus its type, so that pointers of different
// types never compare equal.
class MethodKey {
 public:
  MethodKey() = default;
  template <class P>
  static MethodKey Of(P pointer) {
    static_assert(sizeof(P) <= kSize, "method pointer larger than MethodKey can hold");
    MethodKey key;
    key._type = &typeid(P);
    std::memcpy(key._bytes.data(), &pointer, sizeof(P));
    return key;
  }
  // A key that equals only its own copies (for lambdas and other unnamed callables).
  static MethodKey Unique() {
    static std::atomic<std::uint64_t> next{1};
    MethodKey key;
    key._type = &typeid(MethodKey);
    const std::uint64_t id = next.fetch_add(1);
    std::memcpy(key._bytes.data(), &id, sizeof id);
    return key;
  }
  // The pointer this key was made from; P must be the type given to Of().
  template <class P>
  P As() const {
    P pointer;
    std::memcpy(&pointer, _bytes.data(), sizeof(P));
    return pointer;
  }
  bool operator==(const MethodKey& other) const {
    return (_type == other._type || (_type && other._type && *_type == *other._type)) &&
           _bytes == other._bytes;
  }

 private:
  static constexpr std::size_t kSize = 2 * sizeof(void*);
  const std::type_info* _type = nullptr;
  std::array<unsigned char, kSize> _bytes{};
};

template <class Signature>
class Callable;

template <class R, class... A>
class Callable<R(A...)> {
 public:
  Callable() = default;

  // An unnamed callable (lambda, function object): equal only to its own copies.
  template <class F>
    requires(std::is_invocable_r_v<R, F&, A...> && !std::is_same_v<std::decay_t<F>, Callable>)
  Callable(F&& function)
      : _functor(std::make_shared<const std::function<R(A...)>>(std::forward<F>(function))),
        _invoke(&CallFunctor),
        _method(MethodKey::Unique()) {}

  // A member function bound to `object`; use core::Bind() rather than this directly.
  // The target's identity is the object as T (its most-derived type the caller knows), and the
  // call goes through C, the class that declares the method.
  template <class C, class T, class M>
  static Callable Member(T* object, M method) {
    Callable c;
    c._target = static_cast<const void*>(object);
    c._method = MethodKey::Of(method);
    c._invoke = &CallMember<T, C, M>;
    if constexpr (std::is_base_of_v<Lifetime, std::remove_const_t<T>>) {
      c._token = object->Token();
      c._watchesLifetime = true;
    }
    return c;
  }

  // A static function; use core::Bind() rather than this directly.
  static Callable Static(R (*function)(A...)) {
    Callable c;
    c._method = MethodKey::Of(function);
    c._invoke = &CallStatic;
    return c;
  }

  // The target object, or nullptr for a static function or an unnamed callable.
  const void* Target() const { return _target; }
  // False once a target that has a lifetime is gone; always true otherwise.
  bool IsAlive() const { return !_watchesLifetime || !_token.expired(); }
  explicit operator bool() const { return _invoke != nullptr; }

  // Calls the method; does nothing (returns R{}) when the target is gone or nothing is bound.
  R operator()(A... args) const {
    if (!_invoke || !IsAlive()) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    return _invoke(*this, std::forward<A>(args)...);
  }

  // Same target and same method.
  bool operator==(const Callable& other) const {
    return _target == other._target && _method == other._method;
  }

 private:
  using Invoker = R (*)(const Callable&, A...);

  static R CallFunctor(const Callable& self, A... args) {
    return (*self._functor)(std::forward<A>(args)...);
  }
  static R CallStatic(const Callable& self, A... args) {
    return self._method.template As<R (*)(A...)>()(std::forward<A>(args)...);
  }
  template <class T, class C, class M>
  static R CallMember(const Callable& self, A... args) {
    C* object = static_cast<T*>(const_cast<void*>(self._target));
    return (object->*(self._method.template As<M>()))(std::forward<A>(args)...);
  }

  std::shared_ptr<const std::function<R(A...)>> _functor;  // only for unnamed callables
  Invoker _invoke = nullptr;
  const void* _target = nullptr;
  MethodKey _method;
  LivenessToken _token;
  bool _watchesLifetime = false;
};

// Binds a member function to `object`. The object may be of a class derived from the method's.
template <class T, class C, class R, class... A>
  requires std::is_base_of_v<C, T>
Callable<R(A...)> Bind(T* object, R (C::*method)(A...)) {
  return Callable<R(A...)>::template Member<C>(object, method);
}

template <class T, class C, class R, class... A>
  requires std::is_base_of_v<C, T>
Callable<R(A...)> Bind(const T* object, R (C::*method)(A...) const) {
  return Callable<R(A...)>::template Member<const C>(object, method);
}

// Binds a static (free) function: no target, equal to every other binding of the same function.
template <class R, class... A>
Callable<R(A...)> Bind(R (*function)(A...)) {
  return Callable<R(A...)>::Static(function);
}

}  // namespace core
