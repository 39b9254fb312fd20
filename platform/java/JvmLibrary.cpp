#include "platform/java/JvmLibrary.h"

// On Android the running JVM is handed to the bridge; nothing opens a JVM library there.
#ifndef __ANDROID__
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/LoaderSymbols.h"
#include "platform/java/Bridge.h"

#ifndef SHELL_JVM_LIBRARY
#error "SHELL_JVM_LIBRARY must name the JDK's libjvm.so (platform/java/CMakeLists.txt sets it)"
#endif

namespace java {
namespace {

constexpr const char* kLibraryName = "libjvm.so";

// The outcome of opening the library once: the functions, or why there are none.
struct Opened {
  JvmLibrary library;
  std::string error;  // empty when both functions were found
};

// Resolves both invocation functions from `handle`; names the first one missing in `why`.
bool Resolve(void* handle, JvmLibrary& library, std::string& why) {
  library.createJavaVM = reinterpret_cast<JvmLibrary::CreateJavaVMFunction>(dlsym(handle, "JNI_CreateJavaVM"));
  if (!library.createJavaVM) {
    why = "no JNI_CreateJavaVM (" + core::LoaderError() + ")";
    return false;
  }
  library.getCreatedJavaVMs =
      reinterpret_cast<JvmLibrary::GetCreatedJavaVMsFunction>(dlsym(handle, "JNI_GetCreatedJavaVMs"));
  if (!library.getCreatedJavaVMs) {
    why = "no JNI_GetCreatedJavaVMs (" + core::LoaderError() + ")";
    return false;
  }
  return true;
}

Opened OpenForProcess() {
  Opened opened;
  // A JVM library in the process already (a Java host loaded us): a second copy beside it would
  // not see the running JVM.
  if (void* loaded = dlopen(kLibraryName, RTLD_NOW | RTLD_NOLOAD)) {
    std::string why;
    if (!Resolve(loaded, opened.library, why)) opened.error = "the JVM library loaded in this process has " + why;
    return opened;
  }
  std::vector<std::string> candidates;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home)
    candidates.push_back(std::string(home) + "/lib/server/" + kLibraryName);
  candidates.emplace_back(SHELL_JVM_LIBRARY);
  try {
    opened.library = JvmLibrary::Open(candidates);
  } catch (const Error& error) {
    opened.error = error.what();
  }
  return opened;
}

}  // namespace

JvmLibrary JvmLibrary::Open(const std::vector<std::string>& candidates) {
  std::string tried;
  for (const std::string& path : candidates) {
    // RTLD_GLOBAL: the JVM's own libraries (libjava, ...) find its symbols in the global scope.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    JvmLibrary library;
    std::string why;
    if (handle && Resolve(handle, library, why)) return library;
    if (handle) dlclose(handle);  // a library, but not a JVM's
    else why = core::LoaderError();
    tried += "\n  " + path + ": " + why;
  }
  throw Error("cannot load the JVM library (set JAVA_HOME to a JDK of version 17 or later); tried:" + tried);
}

const JvmLibrary& JvmLibrary::Get() {
  static const Opened opened = OpenForProcess();  // once per process; the library stays loaded
  if (!opened.error.empty()) throw Error(opened.error);
  return opened.library;
}

}  // namespace java

#endif  // __ANDROID__
