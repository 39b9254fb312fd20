/*
 * Fills a HostEnvironment from the program's location, the process's terminal and display
 * variables, and paths fixed at build time.
 */
#include "apps/launcher/ProgramEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace launcher {

HostEnvironment ProgramEnvironment(const std::filesystem::path& programFile) {
  HostEnvironment environment;
  const std::filesystem::path source(SHELL_SOURCE_DIR);
  std::error_code error;
  const auto beside = programFile.parent_path() / "Resources";
  // With an empty programFile, `beside` would be the relative path "Resources", found in the
  // working directory, so that case goes straight to the source tree. The error_code overload
  // makes a failed lookup count as no folder instead of throwing.
  environment.resourcesDirectory =
      !programFile.empty() && std::filesystem::is_directory(beside, error) ? beside : source / "Resources";
  environment.standardOutput = &std::cout;
  environment.standardOutputIsTerminal = isatty(STDOUT_FILENO) == 1;
  // A variable that is set but empty counts as no display.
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
