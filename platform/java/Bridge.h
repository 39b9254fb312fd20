// java::Bridge: what native code needs of a Java platform SDK, behind one interface.
//
// A bridge finds a Java class by name; a class calls its static members, an object its instance
// members. Every member called here takes no arguments and returns an object, a text, a 32-bit
// float or nothing. Three implementations exist: none (no Java at all: a class can be named, but
// asking it for an object gives the null object, so every caller takes its fallback), a simulated
// SDK configured by a file (SimulatedSdk.h), and JNI over a real JVM (JniBridge.h).
//
// Errors on the Java side (class not found, missing member, an exception thrown in Java) become a
// java::Exception that reaches the caller of the operation. Answers that Java sends later come
// back as text messages for a named object, handed to the main thread (MessageSink, PostToMain).
//
// Threading: classes, objects and the current bridge are for the main thread only. Not for
// passing arguments to Java or for long-lived Java work: it is the narrow link an SDK needs.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace java {

// A failure of the bridge itself (no JVM could be started, a handle of another bridge).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error raised on the Java side: an exception thrown by a member, or the class or member not
// being there. what() reads "<Java class of the exception>: <its message>".
class Exception : public Error {
 public:
  Exception(std::string javaClass, std::string message);
  // The Java class of the exception, such as "java.lang.IllegalStateException".
  const std::string& JavaClass() const { return _javaClass; }
  // The exception's own message (may be empty).
  const std::string& Message() const { return _message; }

 private:
  std::string _javaClass;
  std::string _message;
};

// Hands a closure to the main thread (engine::MainThreadQueue::Post); callable from any thread.
using PostToMain = std::function<void(std::function<void()>)>;
// Delivers a text message to the method of the named scene object; called on the main thread.
using MessageSink = std::function<void(const std::string& objectName, const std::string& method,
                                       const std::string& text)>;

class Object;

// What an implementation provides for a class; reached through java::Class.
class ClassImpl {
 public:
  virtual ~ClassImpl() = default;
  virtual const std::string& Name() const = 0;
  virtual Object CallStaticObject(std::string_view member) const = 0;
  virtual std::string CallStaticString(std::string_view member) const = 0;
  virtual float CallStaticFloat(std::string_view member) const = 0;
  virtual void CallStaticVoid(std::string_view member) const = 0;
};

// What an implementation provides for a non-null object; reached through java::Object.
class ObjectImpl {
 public:
  virtual ~ObjectImpl() = default;
  virtual std::shared_ptr<const ClassImpl> GetClass() const = 0;
  virtual std::string CallString(std::string_view member) const = 0;
  virtual float CallFloat(std::string_view member) const = 0;
  virtual void CallVoid(std::string_view member) const = 0;
};

// A Java class. Copies share the class; the class stays referenced while a copy lives.
class Class {
 public:
  Class() = default;
  explicit Class(std::shared_ptr<const ClassImpl> impl) : _impl(std::move(impl)) {}

  // The fully qualified name ("com.example.Sdk"); empty for a default-made Class.
  const std::string& Name() const;
  // Calls a static member returning an object; a Java null gives the null Object.
  Object CallStaticObject(std::string_view member) const;
  // Calls a static member returning a String; a Java null gives "".
  std::string CallStaticString(std::string_view member) const;
  // Calls a static member returning a float.
  float CallStaticFloat(std::string_view member) const;
  // Calls a static member returning nothing.
  void CallStaticVoid(std::string_view member) const;

  explicit operator bool() const { return _impl != nullptr; }

 private:
  const ClassImpl& Impl() const;
  std::shared_ptr<const ClassImpl> _impl;
};

// A Java object, or the null object. Copies share the object; it stays referenced (never
// collected) while a copy lives. Calling a member of the null object raises java::Exception
// ("java.lang.NullPointerException"), as Java would.
class Object {
 public:
  Object() = default;
  explicit Object(std::shared_ptr<const ObjectImpl> impl) : _impl(std::move(impl)) {}

  bool IsNull() const { return _impl == nullptr; }
  explicit operator bool() const { return !IsNull(); }

  // The object's class, through which its static members are called.
  Class GetClass() const;
  // Calls an instance member returning a String; a Java null gives "".
  std::string CallString(std::string_view member) const;
  // Calls an instance member returning a float.
  float CallFloat(std::string_view member) const;
  // Calls an instance member returning nothing.
  void CallVoid(std::string_view member) const;

 private:
  const ObjectImpl& Impl() const;
  std::shared_ptr<const ObjectImpl> _impl;
};

// A way to reach Java: finds classes by their fully qualified name.
class Bridge {
 public:
  virtual ~Bridge() = default;
  // The class of that name ("com.example.Sdk"); raises java::Exception when there is none.
  virtual Class FindClass(std::string_view name) = 0;
  // "none", "simulated" or "jni".
  virtual std::string_view Kind() const = 0;
};

// A bridge without Java: every class can be named, its static object members give the null
// object, and its other static members raise java::Error (there is nothing to call).
std::shared_ptr<Bridge> MakeNoneBridge();

// The bridge in use; the none bridge until another is installed. Main thread only.
Bridge& CurrentBridge();
// Installs `bridge` (nullptr installs the none bridge) and returns the one it replaces.
std::shared_ptr<Bridge> InstallBridge(std::shared_ptr<Bridge> bridge);

// Raises the java::Exception that Java raises for a member that does not exist.
[[noreturn]] void ThrowNoSuchMethod(std::string_view className, std::string_view member,
                                    std::string_view signature);

}  // namespace java
