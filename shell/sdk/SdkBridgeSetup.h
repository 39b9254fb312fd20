// Stand-in platform SDKs for desktop runs: opens one and makes it the bridge in use.
//
// Without a call here the bridge in use is java's none bridge: no platform object, so every SDK
// operation takes its fallback. InstallSimulatedSdk plays an SDK profile (the launcher's
// `--sdk FILE`) without a JVM; InstallJniSdk starts a JVM with a class path holding the SDK's Java
// class (our stand-in, or another) and plays the profile there. Either way a text that the
// profile leaves out is the launcher's own value (GameConfig.url, getUrl, logServer; the engine's
// device identifier), and the SDK's answers are sent to the method "AndroidCallBack" of the
// object named `callbackObject`, which carries TalvoSDKManager, through engine::SendMessage.
//
// InstallHostedJniSdk is the same on a JVM that runs already: a Java host (the shape of a phone)
// that loaded the shell as a native library; the profile reaches the JVM as system properties set
// then.
//
// Main thread only, with an engine running. Not for Android, where the application's JVM is
// handed to java::JniBridge directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java/JniBridge.h"
#include "platform/java/SdkProfile.h"
#include "platform/java/SimulatedBridge.h"

// The name of the boot-scene object with TalvoSDKManager that a stand-in SDK answers by default.
inline constexpr std::string_view kSdkCallbackObject = "TalvoSDKManager";

// Opens the simulated SDK for `profile` and installs it; returns it (for observation).
std::shared_ptr<java::SimulatedBridge> InstallSimulatedSdk(
    java::SdkProfile profile, std::string callbackObject = std::string(kSdkCallbackObject));

// Starts (or joins) the JVM with `classPath` and the profile as system properties, opens the JNI
// bridge and installs it. Raises java::Error when no JVM starts.
std::shared_ptr<java::JniBridge> InstallJniSdk(
    std::string classPath, java::SdkProfile profile,
    std::string callbackObject = std::string(kSdkCallbackObject),
    std::vector<std::string> jvmOptions = {});

// Opens the JNI bridge on the running JVM `vm`, looking classes up through `classLoader` (null:
// the loader of the bridge's message class), sets the profile (with the launcher's texts for the
// absent ones) as the JVM's system properties, and installs the bridge. Raises java::Error or
// java::Exception when the bridge cannot open.
std::shared_ptr<java::JniBridge> InstallHostedJniSdk(
    JavaVM* vm, jobject classLoader, java::SdkProfile profile,
    std::string callbackObject = std::string(kSdkCallbackObject));
