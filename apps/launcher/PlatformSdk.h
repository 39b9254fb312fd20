// InstallPlatformSdk: the platform SDK a launcher run plays, chosen from the options.
//
//   - a Java host (HostEnvironment::hostJvm): the SDK's Java class in the host's JVM, over JNI;
//   - --sdk-jvm CLASSPATH: a JVM started in this process with that class path, the SDK profile
//     (--sdk, or --demo's) played by the SDK's Java class there, over JNI;
//   - a profile without either: the simulated SDK in C++;
//   - nothing: no SDK (every SDK operation takes its fallback).
// Which one runs is logged ("platform SDK: ..."). Main thread only, with the engine running.
#pragma once

#include <optional>

#include "apps/launcher/LauncherHost.h"
#include "platform/core/Result.h"
#include "platform/java/SdkProfile.h"

namespace launcher {

// Installs the SDK (see above); an error saying why when it cannot start (no JVM, a JVM that runs
// already with other settings, the SDK's classes missing).
core::Result<void> InstallPlatformSdk(const LauncherOptions& options, const std::optional<java::SdkProfile>& profile,
                                              const HostEnvironment& environment);

}  // namespace launcher
