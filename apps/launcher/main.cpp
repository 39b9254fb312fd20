// shell-launcher: the launcher host. Everything but reading the command line lives in the
// launcher_host library.
#include <iostream>
#include <string>
#include <vector>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/launcher/LauncherHost.h"
#include "apps/launcher/LauncherOptions.h"
#include "apps/launcher/ProgramEnvironment.h"

int main(int argc, char** argv) {
  launcher::LauncherOptions options;
  try {
    // Starts at argv + 1 because argv[0] is the program's name, not an option.
    options = launcher::LauncherOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const launcher::UsageError& error) {
    std::cerr << "shell-launcher: " << error.what() << "\n" << launcher::LauncherOptions::Usage();
    return launcher::kExitUsage;
  }
  // Help and version end the run before any environment is built; help wins when both are given.
  if (options.help) {
    std::cout << launcher::LauncherOptions::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << buildinfo::VersionLine("shell-launcher") << "\n";
    return 0;
  }
  std::error_code ignored;
  // The link gives the program's real file whatever argv[0] or the working directory says. If it
  // cannot be read, the path is empty and ProgramEnvironment uses the source tree's resources.
  return launcher::RunLauncher(options, launcher::ProgramEnvironment(std::filesystem::read_symlink("/proc/self/exe", ignored)));
}
