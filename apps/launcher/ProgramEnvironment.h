// ProgramEnvironment: the host environment of a launcher program built from this tree, found
// from the program's own file (shell-launcher, or the native library a Java host loads).
//
// The built-in resources are the folder "Resources" beside the program when there is one (an
// installation), else the source tree's (a build folder); the demo's content, device and SDK
// profiles are the build's and the source tree's. Standard output is the process's.
#pragma once

#include <filesystem>

#include "apps/launcher/LauncherHost.h"

namespace launcher {

// The environment of the program at `programFile`.
HostEnvironment ProgramEnvironment(const std::filesystem::path& programFile);

}  // namespace launcher
