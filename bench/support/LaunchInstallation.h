// A start of the launcher that has nothing to download: the development services on loopback in
// this process, settings and a device profile pointing at them in a scratch folder, and a data
// folder that the first (installing) start filled with the server's content. Each later Start()
// spawns a fresh launcher process that checks everything and enters "Scenes/Main".
//
// A program can also be that launcher itself, unpaced (its frames run back to back, so what a
// start costs is not hidden by waiting for frame boundaries): main() hands its command line to
// RunUnpacedLauncher when the first argument is kUnpacedLaunchArgument. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace devserver {
class DevServices;
}

namespace bench {

// The waits the launch prescribes on the way to the main scene, in real time: three 0.5 s waits
// of the update steps and the 0.15 s settle before the main scene.
inline constexpr double kPrescribedWaitSeconds = 3 * 0.5 + 0.15;

// The first argument that makes a program the unpaced launcher (RunUnpacedLauncher).
inline constexpr const char* kUnpacedLaunchArgument = "--launch-unpaced";

class LaunchInstallation {
 public:
  // Makes the installation below `folder` (which must exist and be empty) and runs the installing
  // start with `program` and `prefix` before the common arguments; throws std::runtime_error when
  // that start does not reach the main scene.
  LaunchInstallation(std::filesystem::path folder, const std::string& program, const std::vector<std::string>& prefix);
  ~LaunchInstallation();
  LaunchInstallation(const LaunchInstallation&) = delete;
  LaunchInstallation& operator=(const LaunchInstallation&) = delete;

  // The launcher's arguments for a headless start to the main scene of this installation.
  std::vector<std::string> Arguments() const;
  // Spawns `program` with `prefix` and Arguments(), its output discarded; waits for it and returns
  // its exit code (-1 when it did not exit normally).
  int Start(const std::string& program, const std::vector<std::string>& prefix) const;
  // The frame of the last start's trace line that entered the main scene (0 when none did).
  long long FramesToMain() const;

 private:
  std::filesystem::path _folder;
  std::unique_ptr<devserver::DevServices> _services;
};

// When this variable names a file, the unpaced launcher writes into it the moment it entered the
// main scene, in seconds of the monotonic clock (which every process shares).
inline constexpr const char* kMainSceneClockVariable = "BENCH_MAIN_SCENE_CLOCK";

// Runs the launcher with argv[2...] as its command line, frames unpaced; returns its exit code.
int RunUnpacedLauncher(int argc, char** argv);

}  // namespace bench
