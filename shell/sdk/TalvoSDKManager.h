// TalvoSDKManager: the scene component that receives the platform SDK's callback messages.
//
// The SDK answers by sending a text message to the method "AndroidCallBack" of the boot-scene
// object that carries this component (engine::SendMessage). A message is fields separated by ","
// (no quoting; empty fields count): field 0 is passed on untouched, field 1 is the code, and
//   code 7  fields 2 and 3: total memory (64-bit) and system level (32-bit), the device check
//           against GameConfig.NeedMemery and GameConfig.NeedSdkVersion;
//   code 8  field 2: the Wi-Fi name, stored in GameConfig.WifiName;
// every message with a code (also an unknown or unreadable one, which counts as 0) is dispatched
// as "OnAndroidCallBack" with all its fields, after what its code dispatched. An empty message,
// one of a single field, and a code-7 or code-8 message without its fields (or with numbers that
// do not fit) dispatch nothing; they are logged. The handling keeps no state between messages
// beyond a count of the readable code-7 answers (the launch's device check waits for one).
//
// The first component created registers itself as the single instance (MonoSingleton). The
// static operations have a platform object of their own (`jo`, independent of TalvoMSDK's).
//
// Main thread only. Not for asking the SDK: that is TalvoMSDK.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Singleton.h"
#include "platform/engine/TypeRegistry.h"
#include "platform/java/Bridge.h"

class TalvoSDKManager : public engine::MonoSingleton<TalvoSDKManager> {
 public:
  // The SDK's Java class.
  static inline std::string JAVA_CLASS = "com.quorin.sdk.MyPlatform";
  // This class's platform object; empty until `init` obtains one, then kept for the process.
  static inline java::Object jo;

  // Asks the Java class for its platform object ("getInstance") and stores it, possibly empty.
  static void init();
  // The SDK's device identifier; the engine's device identifier without a platform object.
  static std::string GetUUID();
  // Quits the application through the engine.
  static void ExitGame();

  // Handles one callback message of the SDK (see the header comment).
  void AndroidCallBack(const std::string& data);
  // How many readable device answers (code 7) have arrived in this process: the launch's device
  // check waits, with a bound, for the next one.
  static std::uint64_t DeviceAnswers() { return s_deviceAnswers; }

 private:
  static inline std::uint64_t s_deviceAnswers = 0;
};

// Registers the component types of shell/sdk: "TalvoSDKManager" with its message "AndroidCallBack".
void RegisterSdkTypes(engine::TypeRegistry& types);
