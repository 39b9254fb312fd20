// LauncherHost: the launcher program's host loop.
//
// It turns the command line into an engine (data folder, device facts, presenter), the deployment
// settings and the platform SDK in use, wires the trace (bus events, tips, scenes, requests, log
// lines, quit), loads the first scene and runs frames until what --until asks for happens, the
// application quits, or --max-seconds runs out. Scripted answers (--press) click the tip's button
// the way a person does, one frame after the tip is drawn. Main thread only.
#pragma once

#include <filesystem>

#include "apps/launcher/HostEnvironment.h"
#include "apps/launcher/LauncherOptions.h"

namespace launcher {

// Runs the launcher; returns the program's exit code. Errors of the set-up (a settings, device or
// SDK file that cannot be used) are reported on standard error and give exit code 2.
int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment);

// The default data folder: $XDG_DATA_HOME/launcher-shell, else ~/.local/share/launcher-shell.
std::filesystem::path DefaultDataDirectory();

}  // namespace launcher
