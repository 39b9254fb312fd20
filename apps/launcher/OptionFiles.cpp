/*
 * Loads each file an option names into its own optional. An option not given leaves its optional
 * empty, which is no error; a failed load returns at once and drops whatever was read before it.
 */
#include "apps/launcher/OptionFiles.h"

#include <utility>

namespace launcher {

core::Result<OptionFiles> ReadOptionFiles(const LauncherOptions& options) {
  OptionFiles files;
  if (options.settings) {
    auto settings = DeploymentSettings::LoadFile(*options.settings);
    if (!settings) return core::Error(settings.error());
    files.settings = std::move(settings).value();
  }
  if (options.device) {
    auto device = engine::DeviceProfile::Load(*options.device);
    if (!device) return core::Error(device.error());
    files.device = std::move(device).value();
  }
  if (options.sdk) {
    auto sdk = java::ReadSdkProfile(*options.sdk);
    if (!sdk) return core::Error(sdk.error());
    files.sdk = std::move(sdk).value();
  }
  return files;
}

}  // namespace launcher
