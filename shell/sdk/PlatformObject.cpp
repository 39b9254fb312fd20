/*
 * Asks the Java class through whichever bridge is current at call time.
 */
#include "shell/sdk/PlatformObject.h"

java::Object ObtainPlatformObject(const std::string& javaClass) {
  return java::CurrentBridge().FindClass(javaClass).CallStaticObject("getInstance");
}
