/*
 * Forwards calls on class and object handles to whichever implementation stands behind them, and
 * turns empty handles into exceptions before anything is dereferenced. A look-up starts at the
 * current bridge, a single shared pointer that is replaced on installation and is never null. The
 * bridge defined here answers without Java, so code that checks for a null object runs unchanged.
 */
#include "platform/java/Bridge.h"

#include <utility>

namespace java {
namespace {

// An empty message adds no separator: "java.lang.Error" stays as it is, while with "boom" it
// becomes "java.lang.Error: boom".
std::string Describe(const std::string& javaClass, const std::string& message) {
  return message.empty() ? javaClass : javaClass + ": " + message;
}

// The class of the none bridge: it has no Java behind it, so there is no object to hand out.
class NoneClass final : public ClassImpl {
 public:
  explicit NoneClass(std::string name) : _name(std::move(name)) {}
  const std::string& Name() const override { return _name; }
  Object CallStaticObject(std::string_view) const override { return Object(); }
  std::string CallStaticString(std::string_view member) const override { Absent(member); }
  float CallStaticFloat(std::string_view member) const override { Absent(member); }
  void CallStaticVoid(std::string_view member) const override { Absent(member); }

 private:
  // Being noreturn lets the string and float members above call it without a return statement.
  [[noreturn]] void Absent(std::string_view member) const {
    throw Error("no Java runtime: cannot call " + _name + "." + std::string(member));
  }
  std::string _name;
};

class NoneBridge final : public Bridge {
 public:
  Class FindClass(std::string_view name) override {
    return Class(std::make_shared<NoneClass>(std::string(name)));
  }
  std::string_view Kind() const override { return "none"; }
};

// Built on first use, so it also works during static initialisation; the reference lets
// InstallBridge replace the pointer itself.
std::shared_ptr<Bridge>& Current() {
  static std::shared_ptr<Bridge> current = MakeNoneBridge();
  return current;
}

[[noreturn]] void ThrowNull(std::string_view member) {
  throw Exception("java.lang.NullPointerException",
                  "cannot call \"" + std::string(member) + "\" on a null object");
}

}  // namespace

// The base is initialised first, so Describe reads both strings before they are moved from.
Exception::Exception(std::string javaClass, std::string message)
    : Error(Describe(javaClass, message)),
      _javaClass(std::move(javaClass)),
      _message(std::move(message)) {}

const std::string& Class::Name() const {
  static const std::string empty;
  return _impl ? _impl->Name() : empty;
}

const ClassImpl& Class::Impl() const {
  if (!_impl) throw Error("call through an empty Java class handle");
  return *_impl;
}

Object Class::CallStaticObject(std::string_view member) const {
  return Impl().CallStaticObject(member);
}
std::string Class::CallStaticString(std::string_view member) const {
  return Impl().CallStaticString(member);
}
float Class::CallStaticFloat(std::string_view member) const {
  return Impl().CallStaticFloat(member);
}
void Class::CallStaticVoid(std::string_view member) const { Impl().CallStaticVoid(member); }

// Does not check for null: callers test _impl first, so that the exception can name the member.
const ObjectImpl& Object::Impl() const { return *_impl; }

Class Object::GetClass() const {
  if (!_impl) ThrowNull("getClass");
  return Class(_impl->GetClass());
}
std::string Object::CallString(std::string_view member) const {
  if (!_impl) ThrowNull(member);
  return Impl().CallString(member);
}
float Object::CallFloat(std::string_view member) const {
  if (!_impl) ThrowNull(member);
  return Impl().CallFloat(member);
}
void Object::CallVoid(std::string_view member) const {
  if (!_impl) ThrowNull(member);
  Impl().CallVoid(member);
}

std::shared_ptr<Bridge> MakeNoneBridge() { return std::make_shared<NoneBridge>(); }

// The reference does not share ownership: after a replacement it stays valid only while someone
// holds the pointer InstallBridge returned.
Bridge& CurrentBridge() { return *Current(); }

std::shared_ptr<Bridge> InstallBridge(std::shared_ptr<Bridge> bridge) {
  // Keeps the pointer non-null, which CurrentBridge relies on when it dereferences.
  if (!bridge) bridge = MakeNoneBridge();
  return std::exchange(Current(), std::move(bridge));
}

void ThrowNoSuchMethod(std::string_view className, std::string_view member,
                       std::string_view signature) {
  // For class "a.B", member "run" and signature "()V" the message is "a.B.run()V".
  throw Exception("java.lang.NoSuchMethodError", std::string(className) + "." +
                                                     std::string(member) + std::string(signature));
}

}  // namespace java
