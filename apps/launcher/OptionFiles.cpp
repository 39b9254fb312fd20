/*
 * Loads the files the options name into one set, stopping at the first failure.
 */
#include "apps/launcher/OptionFiles.h"

#include <utility>

#include "platform/core/Try.h"

namespace launcher {

core::Result<OptionFiles> ReadOptionFiles(const LauncherOptions& options) {
  OptionFiles files;
  if (options.settings) files.settings = SHELL_TRY(DeploymentSettings::LoadFile(*options.settings));
  if (options.device) files.device = SHELL_TRY(engine::DeviceProfile::Load(*options.device));
  if (options.sdk) files.sdk = SHELL_TRY(java::ReadSdkProfile(*options.sdk));
  // An option that was not given leaves its field empty, which is no error.
  return files;
}

}  // namespace launcher
