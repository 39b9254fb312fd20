// HostEnvironment: what the launcher program hands its host beside the command line.
//
// The program fills it from where it runs (its resources folder, its standard output, the demo
// build's paths); tests and the start-up benchmark fill it with their own. Plain data: any thread.
#pragma once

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
  // What --demo uses: the demo content build (server and built-in copies), and the device and
  // SDK profiles it plays unless --device or --sdk name others.
  std::filesystem::path demoContent;
  std::filesystem::path demoBuiltin;
  std::filesystem::path demoDevice;
  std::filesystem::path demoSdk;
  // The frame interval on the real clock. 0 runs frames back to back: the start-up benchmark
  // measures what the launch costs beside its prescribed waits, without the frames' pacing.
  double frameSeconds = 1.0 / 60;
  // For tests: called on the main thread once the first scene is loaded, before its first frame
  // (to add load the start must cope with); empty: nothing.
  std::function<void(engine::Engine&)> beforeFirstFrame;
};

}  // namespace launcher
