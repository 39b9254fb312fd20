/*
 * Starts the development services with the settings in force and returns them inside a holder that
 * does nothing but own them, so that deleting the holder stops the services.
 */
#include "apps/devserver/InProcessServices.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "apps/devserver/DevServices.h"
#include "shell/common/DeploymentSettings.h"

namespace devserver {
namespace {

class Running final : public RunningServices {
 public:
  explicit Running(std::unique_ptr<DevServices> services) : _services(std::move(services)) {}

 private:
  std::unique_ptr<DevServices> _services;
};

}  // namespace
}  // namespace devserver

extern "C" __attribute__((visibility("default"))) devserver::RunningServices* shell_start_in_process_services(
    const devserver::InProcessRequest& request, std::string& error) {
  try {
    devserver::Options options;
    options.contentDir = request.contentDir;
    options.settings = DeploymentSettings::Current();
    options.walletNode = request.walletNode;
    auto services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
    // Must follow Start(): the options leave the port at 0, so the port these addresses need is
    // known only once the services are bound.
    DeploymentSettings::Replace(services->PointSettingsAt(DeploymentSettings::Current()));
    return new devserver::Running(std::move(services));
  } catch (const std::exception& failure) {
    // An exception on the way here leaves the unique_ptr to stop and free the services.
    error = failure.what();
    return nullptr;
  }
}

// The entry point has the type the launcher calls it by.
static_assert(std::is_same_v<decltype(&shell_start_in_process_services), devserver::StartInProcessServices>);
