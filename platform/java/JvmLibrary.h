// java::JvmLibrary: the JVM's shared library, opened when a JVM is first needed.
//
// The programs are not linked against libjvm: mapping and relocating it costs every start a few
// milliseconds although most starts run no JVM at all. The library is opened with dlopen on the
// first call that needs it, and the invocation functions are resolved with dlsym. A JVM that the
// process runs already (a Java host that loaded our native code) is used as it is: its library's
// functions are taken from the loaded image, never from a second copy.
//
// Where the library is looked for, in this order: a JVM library already loaded into the process;
// $JAVA_HOME/lib/server/libjvm.so when JAVA_HOME is set; the library of the JDK found when the
// program was built. When none opens, java::Error lists each place tried and why it failed.
//
// Desktop only (on Android the running JVM is handed to the bridge).
// Threading: any thread; the library is opened once per process and never closed (a JVM cannot
// be unloaded).
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace java {

class JvmLibrary {
 public:
  using CreateJavaVMFunction = jint (*)(JavaVM**, void**, void*);
  using GetCreatedJavaVMsFunction = jint (*)(JavaVM**, jsize, jsize*);

  // The process's JVM library, opened on the first call. Raises java::Error when it cannot be
  // opened or lacks an invocation function (the message names the places tried).
  static const JvmLibrary& Get();
  // Opens the first of `candidates` (library paths) that loads and has both functions; raises
  // java::Error naming every candidate and why it failed when none does. Get() uses it.
  static JvmLibrary Open(const std::vector<std::string>& candidates);

  // JNI_CreateJavaVM of the library.
  CreateJavaVMFunction createJavaVM = nullptr;
  // JNI_GetCreatedJavaVMs of the library.
  GetCreatedJavaVMsFunction getCreatedJavaVMs = nullptr;
};

}  // namespace java
