// The waits that a launcher start prescribes on its way to the main scene, read from the code
// that prescribes them, so that a benchmark subtracts what the start must wait and not a number
// that may have gone stale:
//   - each pass of the content update's patch machine waits before its version, manifest and
//     downloader steps (the real-time waits on kStepWait in shell/patch/PatchNodes.cpp);
//   - the launch settles for kSettle (shell/launch/GameStart.cpp) before it enters the main scene.
// A first start runs the patch machine twice (the built-in copy's version is read through it,
// then the update runs), a later start once: ContentUpdatePasses (StartSite.h) counts them in a
// start's trace. The first scene's own settings (Resources/Scenes/Launcher.json) add no wait on
// this road: its device-check bound waits only for a platform SDK that does not answer, and the
// benchmarks' starts run without one.
#pragma once

#include <string>

namespace bench {

struct PrescribedWaits {
  double stepSeconds = 0;  // one wait before a patch step
  int stepsPerPass = 0;    // the waits of one pass of the patch machine
  double settleSeconds = 0;

  // Read from the source tree; throws std::runtime_error, naming the file, when a value is not
  // found where it is expected.
  static PrescribedWaits FromSources();
  // The sum for a start whose content update ran `passes` times.
  double Seconds(int passes) const { return passes * stepsPerPass * stepSeconds + settleSeconds; }
  // "2 passes x 3 waits x 0.5 s + 0.15 s = 3.15 s".
  std::string Describe(int passes) const;
};

}  // namespace bench
