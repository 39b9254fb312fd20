#include "apps/launcher/ProgramEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace launcher {

HostEnvironment ProgramEnvironment(const std::filesystem::path& programFile) {
  HostEnvironment environment;
  const std::filesystem::path source(SHELL_SOURCE_DIR);
  std::error_code error;
  // Resources beside the program (a build, or a folder a studio ships), then where an installation
  // puts them (cmake/Install.cmake: the programs in bin/, the Java host's library in
  // share/launcher-shell/java/, the resources in share/launcher-shell/), else the source tree's.
  environment.resourcesDirectory = source / "Resources";
  if (!programFile.empty()) {
    const std::filesystem::path folder = programFile.parent_path();
    for (const auto& candidate : {folder / "Resources", folder.parent_path() / "share" / "launcher-shell" / "Resources",
                                 folder.parent_path() / "Resources"}) {
      // A resources folder has the first scene's folder; the build's Resources/ holds only the
      // built-in package copy.
      if (std::filesystem::is_directory(candidate / "Scenes", error)) {
        environment.resourcesDirectory = candidate;
        break;
      }
    }
  }
  environment.standardOutput = &std::cout;
  environment.standardOutputIsTerminal = isatty(STDOUT_FILENO) == 1;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) environment.displayAvailable = true;
  environment.demoContent = SHELL_DEMO_CONTENT;
  environment.demoBuiltin = SHELL_DEMO_BUILTIN;
  environment.demoDevice = source / "demo" / "device.json";
  environment.demoSdk = source / "demo" / "sdk.json";
  // A copy shipped beside the program (Resources/Packages/) comes first; else the build's.
  if (!std::filesystem::is_directory(environment.resourcesDirectory / "Packages" / "DefaultPackage", error))
    environment.defaultBuiltin = SHELL_DEFAULT_BUILTIN;
  return environment;
}

}  // namespace launcher
