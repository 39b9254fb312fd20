// shell-launcher: the launcher host. Everything but reading the command line lives in the
// launcher_host library.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/launcher/LauncherHost.h"
#include "apps/launcher/LauncherOptions.h"

namespace {

// Resources/ beside the program; the source tree's while running from a build folder.
std::filesystem::path ResourcesDirectory() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = program.parent_path() / "Resources";
    if (std::filesystem::is_directory(beside)) return beside;
  }
  return std::filesystem::path(SHELL_SOURCE_DIR) / "Resources";
}

}  // namespace

int main(int argc, char** argv) {
  launcher::LauncherOptions options;
  try {
    options = launcher::LauncherOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const launcher::UsageError& error) {
    std::cerr << "shell-launcher: " << error.what() << "\n" << launcher::LauncherOptions::Usage();
    return launcher::kExitUsage;
  }
  if (options.help) {
    std::cout << launcher::LauncherOptions::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << buildinfo::VersionLine("shell-launcher") << "\n";
    return 0;
  }
  launcher::HostEnvironment environment;
  environment.resourcesDirectory = ResourcesDirectory();
  environment.standardOutput = &std::cout;
  environment.standardOutputIsTerminal = isatty(STDOUT_FILENO) == 1;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) environment.displayAvailable = true;
  environment.demoContent = SHELL_DEMO_CONTENT;
  environment.demoBuiltin = SHELL_DEMO_BUILTIN;
  environment.demoDevice = std::filesystem::path(SHELL_SOURCE_DIR) / "demo" / "device.json";
  environment.demoSdk = std::filesystem::path(SHELL_SOURCE_DIR) / "demo" / "sdk.json";
  // A copy shipped beside the program (Resources/Packages/) comes first; else the build's.
  if (!std::filesystem::is_directory(environment.resourcesDirectory / "Packages" / "DefaultPackage"))
    environment.defaultBuiltin = SHELL_DEFAULT_BUILTIN;
  return launcher::RunLauncher(options, environment);
}
