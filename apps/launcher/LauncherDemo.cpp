#include "apps/launcher/LauncherDemo.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "platform/core/Try.h"
#include "shell/common/DeploymentSettings.h"

namespace launcher {
namespace {

// Starts the services on the demo content with the settings in force, then points those
// settings at them.
core::Result<std::unique_ptr<devserver::DevServices>> StartDemoServices(const std::filesystem::path& content,
                                                                       const std::string& walletNode) {
  try {
    devserver::Options options;
    options.contentDir = content;
    options.settings = DeploymentSettings::Current();
    options.walletNode = walletNode;
    auto services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
    DeploymentSettings::Replace(services->PointSettingsAt(DeploymentSettings::Current()));
    return services;
  } catch (const std::exception& error) {
    return core::Error(error.what());
  }
}

}  // namespace

core::Result<std::unique_ptr<devserver::DevServices>> StartDemo(const HostEnvironment& environment,
                                                                OptionFiles& files, const std::string& walletNode) {
  if (environment.demoContent.empty() || !std::filesystem::exists(environment.demoContent))
    return core::Error("the demo content is not built (make demo builds it)");
  auto services = SHELL_TRY_PREFIXED(StartDemoServices(environment.demoContent, walletNode), "the demo cannot start: ");
  if (!files.device && !environment.demoDevice.empty())
    files.device = SHELL_TRY_PREFIXED(engine::DeviceProfile::Load(environment.demoDevice), "the demo cannot start: ");
  // The demo's SDK profile is a convenience: when it cannot be read, the demo runs without an SDK.
  if (!files.sdk && !environment.demoSdk.empty()) {
    if (auto sdk = java::ReadSdkProfile(environment.demoSdk)) files.sdk = std::move(sdk).value();
  }
  return services;
}

}  // namespace launcher
