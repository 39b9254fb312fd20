// TalvoMSDK: the platform SDK's endpoints and device facts, and the store page.
//
// Static operations over the SDK's Java class JAVA_CLASS. Each first makes sure of the platform
// object (PlatformObject.h: `init` runs while `jo` is empty) and, when there is none, takes its
// fallback: the launcher's current endpoint, 0, or nothing. The three requests without a result
// (GetTotalMemery, GetWifiName, GoStore) are static members of the Java class, called through the
// platform object's class; the first two are answered later by a callback message to
// TalvoSDKManager (codes 7 and 8). Java errors reach the caller.
//
// Main thread only. Not for deciding whether the SDK is used: the callers decide that.
#pragma once

#include <string>

#include "platform/java/Bridge.h"

class TalvoMSDK {
 public:
  // The SDK's Java class.
  static inline std::string JAVA_CLASS = "com.quorin.sdk.MyPlatform";
  // This class's platform object; empty until `init` obtains one, then kept for the process.
  static inline java::Object jo;

  // Asks the Java class for its platform object ("getInstance") and stores it, possibly empty.
  static void init();
  // The configuration address; GameConfig.url without a platform object.
  static std::string GetConfigurationUrl();
  // The configuration-URL service's address; GameConfig.getUrl without a platform object.
  static std::string GetReqConfigurationUrl();
  // The analytics address; GameConfig.logServer without a platform object.
  static std::string GetLogUrl();
  // The available memory as the SDK reports it; 0 without a platform object.
  static float GetAvaMemory();
  // Asks for total memory and system level (answered by callback code 7); nothing without one.
  static void GetTotalMemery();
  // Asks for the Wi-Fi name (answered by callback code 8); nothing without a platform object.
  static void GetWifiName();
  // Sends the user to the application's store page; nothing without a platform object.
  static void GoStore();
};
