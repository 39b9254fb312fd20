// OptionFiles: the files the launcher's options name (--settings, --device, --sdk), read.
//
// Reading changes nothing yet: the host puts the settings in force and hands the profiles to
// the engine and the platform SDK. A file that cannot be used is the error text that names it,
// as the user sees it. Main thread only.
#pragma once

#include <optional>

#include "apps/launcher/LauncherOptions.h"
#include "platform/core/Result.h"
#include "platform/engine/AppInfo.h"
#include "platform/java/SdkProfile.h"
#include "shell/common/DeploymentSettings.h"

namespace launcher {

// The files the options name, read: the deployment settings, the device and the SDK profile.
struct OptionFiles {
  std::optional<DeploymentSettings> settings;
  std::optional<engine::DeviceProfile> device;
  std::optional<java::SdkProfile> sdk;
};

// Reads --settings, --device and --sdk in this order; the first that cannot be used is the error.
core::Result<OptionFiles> ReadOptionFiles(const LauncherOptions& options);

}  // namespace launcher
