// LauncherHost: the launcher program's host loop.
//
// It turns the command line into an engine (data folder, device facts, presenter), the deployment
// settings and the platform SDK in use, wires the trace (bus events, tips, scenes, requests, log
// lines, quit), loads the first scene and runs frames until what --until asks for happens, the
// application quits, or --max-seconds runs out. Scripted answers (--press) click the tip's button
// the way a person does, one frame after the tip is drawn. Main thread only.
#pragma once

#include <jni.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "apps/launcher/LauncherOptions.h"

namespace launcher {

struct HostEnvironment {
  std::filesystem::path resourcesDirectory;  // the built-in resources (Resources/)
  std::ostream* standardOutput = nullptr;    // for --trace -
  bool standardOutputIsTerminal = false;
  // What --demo uses: the demo content build (server and built-in copies), and the device and
  // SDK profiles it plays unless --device or --sdk name others.
  std::filesystem::path demoContent;
  std::filesystem::path demoBuiltin;
  std::filesystem::path demoDevice;
  std::filesystem::path demoSdk;
  // The frame interval on the real clock. 0 runs frames back to back: the start-up benchmark
  // measures what the launch costs beside its prescribed waits, without the frames' pacing.
  double frameSeconds = 1.0 / 60;
  // When set, called between two frames in place of the pacing by frameSeconds: a Java host
  // decides when the next frame runs (javahost/JavaHost.cpp).
  std::function<void()> awaitNextFrame;
  // A Java host that loaded the launcher as a native library: its JVM, and the class loader of its
  // classes (a global reference), through which the platform SDK's Java class is reached.
  JavaVM* hostJvm = nullptr;
  jobject hostClassLoader = nullptr;
};

// Runs the launcher; returns the program's exit code. Errors of the set-up (a settings, device or
// SDK file that cannot be used) are reported on standard error and give exit code 2.
int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment);

// The default data folder: $XDG_DATA_HOME/launcher-shell, else ~/.local/share/launcher-shell.
std::filesystem::path DefaultDataDirectory();

}  // namespace launcher
