// fsm::TypeName: the full (namespace-qualified, demangled) name of a C++ type.
//
// A state machine names its nodes, and the message hub names its messages, by their classes'
// full type names ("FsmUpdaterDone", "UserEventDefine::UserTryInitialize"), so that callers can
// compare a node's name with the name of a class. Pure functions, usable from any thread.
#pragma once

#include <string>
#include <typeinfo>

namespace fsm {

// The demangled name of a type_info ("ns::Outer::Inner"); the mangled name if demangling fails.
std::string TypeName(const std::type_info& type);

// The full name of T, demangled once: a machine's owner may compare its node with a class's name
// every frame.
template <class T>
const std::string& TypeName() {
  static const std::string name = TypeName(typeid(T));
  return name;
}

// The full name of the dynamic type of `object`.
template <class T>
std::string TypeNameOf(const T& object) {
  return TypeName(typeid(object));
}

}  // namespace fsm
