// java::JniBridge: the bridge over a real JVM through JNI.
//
// On desktop StartDesktop() creates the process's JVM with a class path. A process holds at most
// one JVM: a second start with the same class path and options joins it, one with other settings
// is refused with java::Error (it could not change them). On Android, or in a Java host that
// loads the native code, the running JVM is handed to the constructor.
//
// Classes are looked up through a class loader: the one the settings name, else the one that
// loaded the message class (found on the thread that opens the bridge, which for a Java host is a
// Java thread). So a look-up works from any attached thread, also from one attached from native
// code, where JNI's own FindClass would see only the system classes.
//
// Members are called by name: text, float and void members by their exact JNI signatures, static
// object members through reflection (any non-primitive return type). Texts cross as real UTF-8
// both ways, not JNI's modified form.
// A pending Java exception after any call becomes a java::Exception for the caller, and the Java
// exception is cleared.
//
// Java answers through the native method "send(String objectName, String method, String text)"
// of the message class (bridge.HostMessages by default), registered with RegisterNatives. It may
// run on any Java thread; the bridge hands each message to the main thread with PostToMain and
// delivers it there to the MessageSink. A message that arrives after the bridge is gone is
// dropped with a warning.
//
// Threading: calls from the main thread, attached to the JVM when it first calls; FindClass from
// any thread (it attaches the calling thread, which its owner detaches before it ends). Not for:
// arguments to Java, Java arrays, or holding Java objects beyond the Class and Object handles
// (each keeps a global reference while a copy lives).
#pragma once

#include <jni.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java/Bridge.h"

namespace java {

class JniBridge final : public Bridge {
 public:
  // How a desktop JVM is started.
  struct Jvm {
    std::string classPath;             // directories and jars, separated by ':'
    std::vector<std::string> options;  // further JVM options ("-Dkey=value", "-Xmx64m", ...)
  };

  // How Java's answers come back.
  struct Settings {
    PostToMain post;                            // the main-thread queue
    MessageSink deliver;                        // messages to named objects
    std::string messageClass = "bridge.HostMessages";  // class with the native "send"
    // The class loader of the look-ups (a reference the caller keeps while it opens the bridge;
    // the bridge keeps a global one); null: the loader of the message class.
    jobject classLoader = nullptr;
  };

  // Starts (or joins) the process's JVM and opens the bridge on it. Raises java::Error when no
  // JVM can be started, or when a JVM runs already with another class path or other options (or
  // was not started here), and java::Exception when the message class is missing.
  static std::shared_ptr<JniBridge> StartDesktop(const Jvm& jvm, Settings settings);

  // Opens the bridge on a JVM that is already running. The calling thread is attached if needed.
  JniBridge(JavaVM* vm, Settings settings);
  ~JniBridge() override;
  JniBridge(const JniBridge&) = delete;
  JniBridge& operator=(const JniBridge&) = delete;

  Class FindClass(std::string_view name) override;
  std::string_view Kind() const override { return "jni"; }

  // The JVM in use.
  JavaVM* Vm() const { return _vm; }
  // Sets each "-Dkey=value" of `options` as a system property of the running JVM (what a desktop
  // start passes as options, for a JVM that runs already); raises java::Error for another form.
  void SetSystemProperties(const std::vector<std::string>& options) const;

  struct Receiver;

 private:
  JavaVM* _vm;
  std::shared_ptr<Receiver> _receiver;
  jobject _classLoader = nullptr;  // global reference; null: JNI's FindClass
  jclass _classClass = nullptr;    // global reference to java.lang.Class
  jmethodID _forName = nullptr;    // Class.forName(String, boolean, ClassLoader)
};

}  // namespace java
