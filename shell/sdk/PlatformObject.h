// The platform object of the SDK's Java class, as each bridge class obtains and caches it.
//
// Every Java call of a bridge class (TalvoMSDK, TalvoSDKManager, and the wallet bridge's twin)
// first checks that class's own handle `jo` and runs the class's `init` while it is empty; `init`
// asks the Java class for "getInstance" through the bridge in use (java::CurrentBridge()). A null
// answer leaves the handle empty, so the next call asks again; a handle once held is never
// dropped. Java errors are not caught here: they reach the caller of the bridge operation.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/java/Bridge.h"

// The answer of the static "getInstance" of `javaClass`: the platform object, or the null object.
java::Object ObtainPlatformObject(const std::string& javaClass);

// Runs `init` when `jo` is empty; true when a platform object is held afterwards.
inline bool EnsurePlatformObject(const java::Object& jo, void (*init)()) {
  if (jo.IsNull()) init();
  return !jo.IsNull();
}
