#include "apps/launcher/ProgramEnvironment.h"

#include <unistd.h>

#include <iostream>

namespace launcher {

HostEnvironment ProgramEnvironment(const std::filesystem::path& programFile) {
  HostEnvironment environment;
  const std::filesystem::path source(SHELL_SOURCE_DIR);
  std::error_code error;
  const auto beside = programFile.parent_path() / "Resources";
  environment.resourcesDirectory =
      !programFile.empty() && std::filesystem::is_directory(beside, error) ? beside : source / "Resources";
  environment.standardOutput = &std::cout;
  environment.standardOutputIsTerminal = isatty(STDOUT_FILENO) == 1;
  environment.demoContent = SHELL_DEMO_CONTENT;
  environment.demoBuiltin = SHELL_DEMO_BUILTIN;
  environment.demoDevice = source / "demo" / "device.json";
  environment.demoSdk = source / "demo" / "sdk.json";
  return environment;
}

}  // namespace launcher
