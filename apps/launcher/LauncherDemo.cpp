#include "apps/launcher/LauncherDemo.h"

#include <dlfcn.h>

#include <filesystem>
#include <utility>

#include "platform/core/LoaderSymbols.h"
#include "platform/core/Try.h"

#ifndef SHELL_DEMO_SERVICES
#error "SHELL_DEMO_SERVICES must name the development services' library (apps/launcher/CMakeLists.txt sets it)"
#endif

namespace launcher {
namespace {

// The services' entry point, from their library (opened once, never closed: the services' code
// runs as long as they live).
core::Result<devserver::StartInProcessServices> ServicesEntry() {
  static const core::Result<devserver::StartInProcessServices> entry =
      []() -> core::Result<devserver::StartInProcessServices> {
    void* library = dlopen(SHELL_DEMO_SERVICES, RTLD_NOW | RTLD_LOCAL);
    if (!library) return core::Error("the development services cannot be loaded: " + core::LoaderError());
    devserver::StartInProcessServices start = nullptr;
    std::string error;
    if (!core::ResolveSymbol(library, SHELL_DEMO_SERVICES, devserver::kStartInProcessServices, start, error))
      return core::Error(error);
    return start;
  }();
  return entry;
}

// Starts the services on the demo content with the settings in force, then points those
// settings at them.
core::Result<std::unique_ptr<devserver::RunningServices>> StartDemoServices(const std::filesystem::path& content,
                                                                           const std::string& walletNode) {
  const devserver::StartInProcessServices start = SHELL_TRY(ServicesEntry());
  std::string error;
  std::unique_ptr<devserver::RunningServices> services(start({content, walletNode}, error));
  if (!services) return core::Error(error);
  return services;
}

}  // namespace

core::Result<std::unique_ptr<devserver::RunningServices>> StartDemo(const HostEnvironment& environment,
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
