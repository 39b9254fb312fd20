/*
 * Installs at most one form of the platform SDK and logs which, turning a Java failure into an
 * error result.
 */
#include "apps/launcher/PlatformSdk.h"

#include "platform/engine/Log.h"
#include "shell/sdk/SdkBridgeSetup.h"

namespace launcher {

core::Result<void> InstallPlatformSdk(const LauncherOptions& options, const std::optional<java::SdkProfile>& profile,
                                              const HostEnvironment& environment) {
  try {
    // The host's JVM wins even when --sdk-jvm or a profile is given too.
    if (environment.hostJvm) {
      InstallHostedJniSdk(environment.hostJvm, environment.hostClassLoader, profile.value_or(java::SdkProfile{}));
      engine::Log::Info("platform SDK: the Java host's SDK class, over JNI");
    } else if (options.sdkJvm) {
      // Without a profile, a default-constructed one is passed.
      InstallJniSdk(*options.sdkJvm, profile.value_or(java::SdkProfile{}));
      engine::Log::Info("platform SDK: the SDK class of the class path " + *options.sdkJvm + " in a JVM of this process, over JNI");
    } else if (profile) {
      InstallSimulatedSdk(*profile);
      engine::Log::Info("platform SDK: simulated");
    }
  } catch (const java::Error& error) {
    return core::Error(std::string("the platform SDK cannot start: ") + error.what());
  }
  // Also reached when no branch applied: a run without an SDK is a success.
  return {};
}

}  // namespace launcher
