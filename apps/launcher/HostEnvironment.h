// HostEnvironment: what the launcher program hands its host beside the command line.
//
// The program fills it from where it runs (its resources folder, its standard output, the demo
// build's paths); tests and the start-up benchmark fill it with their own. Plain data: any thread.
#pragma once

#include <jni.h>

#include <filesystem>
#include <functional>
#include <ostream>

namespace engine {
class Engine;
}

namespace launcher {

struct HostEnvironment {
  std::filesystem::path resourcesDirectory;  // the built-in resources (Resources/)
  std::ostream* standardOutput = nullptr;    // for --trace -
  bool standardOutputIsTerminal = false;
  bool displayAvailable = false;  // a desktop display is named (DISPLAY or WAYLAND_DISPLAY)
  // What --demo uses: the demo content build (server and built-in copies), and the device and
  // SDK profiles it plays unless --device or --sdk name others.
  std::filesystem::path demoContent;
  std::filesystem::path demoBuiltin;
  std::filesystem::path demoDevice;
  std::filesystem::path demoSdk;
  // The built-in package copy without --builtin or --demo; empty: Packages/DefaultPackage of the
  // built-in resources.
  std::filesystem::path defaultBuiltin;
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
  // For tests: called on the main thread once the first scene is loaded, before its first frame
  // (to add load the start must cope with); empty: nothing.
  std::function<void(engine::Engine&)> beforeFirstFrame;
};

}  // namespace launcher
