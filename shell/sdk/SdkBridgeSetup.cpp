#include "shell/sdk/SdkBridgeSetup.h"

#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/engine/StaticState.h"
#include "shell/common/GameConfig.h"
#include "shell/sdk/RoninMSDK.h"
#include "shell/sdk/TalvoMSDK.h"
#include "shell/sdk/TalvoSDKManager.h"

namespace {

// The SDK's Java class as the program starts (all three classes name the same one).
const std::string kSdkJavaClass = TalvoMSDK::JAVA_CLASS;

// Between the engines of one process (engine::ResetStaticState): the none bridge again, and the
// SDK classes' names, platform objects and wallet table as before any SDK was asked. A JVM that
// started stays (a process cannot start a second one); a later JNI set-up with its settings joins it.
[[maybe_unused]] const bool kStaticReset = engine::RegisterStaticReset([] {
  TalvoMSDK::JAVA_CLASS = TalvoSDKManager::JAVA_CLASS = RoninMSDK::JAVA_CLASS = kSdkJavaClass;
  TalvoMSDK::jo = {};
  TalvoSDKManager::jo = {};
  RoninMSDK::jo = {};
  RoninMSDK::SlgContrackAddress = std::make_shared<const RoninMSDK::ContractTable>();
  RoninMSDK::FindUrlBefore.clear();
  java::InstallBridge(nullptr);
});

// Must equal the message name that RegisterSdkTypes registers for TalvoSDKManager, since answers
// find their method by this text.
constexpr const char* kCallbackMethod = "AndroidCallBack";

// The launcher's value for a text member of the SDK, as without an SDK.
std::string LauncherText(std::string_view member) {
  // Reads the configuration on each call, so a caller that asks later sees the values of that
  // moment. The names compared here are the Java members' names, and an unknown one gives an empty
  // text.
  const GameConfig& config = GameConfig::self();
  if (member == "GetConfigurationUrl") return config.url;
  if (member == "GetReqConfigurationUrl") return config.getUrl;
  if (member == "GetLogUrl") return config.logServer;
  if (member == "GetUUID") return engine::Engine::Instance().GetDevice().deviceId;
  return {};
}

// Hands work to the main thread of the engine running now; Java threads call this too.
void PostToEngine(std::function<void()> work) {
  // Uses Current() and tests it for null because an answer can arrive from a Java thread when no
  // engine runs. Such an answer is logged and dropped, not kept for a later engine.
  if (engine::Engine* engine = engine::Engine::Current()) {
    engine->MainQueue().Post(std::move(work));
  } else {
    engine::Log::Warning("platform SDK answer dropped: no engine is running");
  }
}

void SendToObject(const std::string& objectName, const std::string& method,
                  const std::string& text) {
  engine::SendMessage(objectName, method, text);
}

// The profile as the Java class's system properties. The JVM cannot ask the launcher later, so
// absent texts take the launcher's values now.
std::vector<std::string> JvmProperties(java::SdkProfile profile, std::string callbackObject) {
  // Only an absent text is replaced; one that is present but empty stays empty. The profile is
  // taken by value, so these fills do not touch the caller's copy.
  if (!profile.configurationUrl) profile.configurationUrl = LauncherText("GetConfigurationUrl");
  if (!profile.reqConfigurationUrl)
    profile.reqConfigurationUrl = LauncherText("GetReqConfigurationUrl");
  if (!profile.logUrl) profile.logUrl = LauncherText("GetLogUrl");
  if (!profile.uuid) profile.uuid = LauncherText("GetUUID");
  return java::ToJvmProperties(profile, {std::move(callbackObject), kCallbackMethod});
}

}  // namespace

std::shared_ptr<java::SimulatedBridge> InstallSimulatedSdk(java::SdkProfile profile,
                                                           std::string callbackObject) {
  java::SimulatedBridge::Settings settings;
  settings.className = TalvoMSDK::JAVA_CLASS;
  // The callback target and the class name must be those the game side uses: TalvoMSDK looks up
  // this same JAVA_CLASS when it asks for its platform object.
  settings.target = {std::move(callbackObject), kCallbackMethod};
  settings.post = &PostToEngine;
  settings.deliver = &SendToObject;
  settings.hostText = &LauncherText;
  auto bridge = std::make_shared<java::SimulatedBridge>(std::move(profile), std::move(settings));
  java::InstallBridge(bridge);
  return bridge;
}

std::shared_ptr<java::JniBridge> InstallJniSdk(std::string classPath, java::SdkProfile profile,
                                               std::string callbackObject,
                                               std::vector<std::string> jvmOptions) {
  java::JniBridge::Jvm jvm;
  jvm.classPath = std::move(classPath);
  jvm.options = JvmProperties(std::move(profile), std::move(callbackObject));
  // The caller's options follow the profile's properties in the list, and both are complete before
  // the JVM starts below.
  jvm.options.insert(jvm.options.end(), jvmOptions.begin(), jvmOptions.end());
  auto bridge = java::JniBridge::StartDesktop(jvm, {&PostToEngine, &SendToObject});
  java::InstallBridge(bridge);
  return bridge;
}

std::shared_ptr<java::JniBridge> InstallHostedJniSdk(JavaVM* vm, jobject classLoader, java::SdkProfile profile,
                                                     std::string callbackObject) {
  java::JniBridge::Settings settings{&PostToEngine, &SendToObject};
  settings.classLoader = classLoader;
  auto bridge = std::make_shared<java::JniBridge>(vm, std::move(settings));
  // Set before the bridge is installed, so the properties are in place before any SDK call can
  // reach the Java class through it.
  bridge->SetSystemProperties(JvmProperties(std::move(profile), std::move(callbackObject)));
  java::InstallBridge(bridge);
  return bridge;
}
