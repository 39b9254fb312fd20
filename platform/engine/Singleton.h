// The system's two single-instance holders.
//
// Singleton<T>: the single instance of a plain class T. Instance() creates it with T's
// parameterless constructor on first access, keeps it in m_Instance and never resets or releases
// it in a program (it lives until the process ends); a process that runs one engine after another
// releases it between them (ResetStaticState, platform/engine/StaticState.h), and the next access
// creates it again.
//
// MonoSingleton<T>: base of a scene component T whose Instance() is the registered live component.
// A component registers itself when it is created and none is registered; a second one stays alive
// but unregistered; once the registered one is destroyed, Instance() is empty until another one is
// created. It never creates a component. A T that overrides OnCreate calls MonoSingleton's first.
//
// Main thread only, no lock.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/StaticState.h"

namespace engine {

template <class T>
class Singleton {
 public:
  // The instance, created on first access.
  static T& Instance() {
    if (!m_Instance) {
      [[maybe_unused]] static const bool registered = RegisterStaticReset(&Release);
      m_Instance = new T();
    }
    return *m_Instance;
  }

 protected:
  Singleton() = default;

 private:
  static void Release() {
    delete m_Instance;
    m_Instance = nullptr;
  }

  static inline T* m_Instance = nullptr;
};

template <class T>
class MonoSingleton : public Component {
 public:
  // The registered live component, or nullptr.
  static T* Instance() { return s_instance.get(); }

  // Registers this component when none is registered (for components made where the engine does
  // not run the creation step).
  void RegisterInstance() {
    if (!s_instance) s_instance = static_cast<T*>(this);
  }

  void OnCreate() override { RegisterInstance(); }

 private:
  static inline Ref<T> s_instance;
};

}  // namespace engine
