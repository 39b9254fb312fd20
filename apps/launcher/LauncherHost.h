// LauncherHost: the launcher program's host.
//
// RunLauncher is the list of its steps, each in a file of its own: read the option files
// (OptionFiles), lock the data folder (DataFolderLock), start the demo services (LauncherDemo),
// open the trace and make the engine's options (LauncherSetup), make the engine and the web
// client, install the hooks that connect the trace and the loop to them (LauncherHooks), load
// the first scene (LauncherSetup), and run frames until what --until asks for happens, the
// application quits, or --max-seconds runs out (LauncherLoop). Scripted answers (--press) click
// the tip's button the way a person does, one frame after the tip is drawn. Main thread only.
#pragma once

#include <filesystem>

#include "apps/launcher/HostEnvironment.h"
#include "apps/launcher/LauncherOptions.h"

namespace launcher {

// Runs the launcher; returns the program's exit code. Errors of the set-up (a settings, device or
// SDK file that cannot be used) are reported on standard error and give exit code 2; a data
// folder that another launcher holds gives exit code 6, and nothing of the folder is touched.
int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment);

// The default data folder: $XDG_DATA_HOME/launcher-shell, else ~/.local/share/launcher-shell.
std::filesystem::path DefaultDataDirectory();

}  // namespace launcher
