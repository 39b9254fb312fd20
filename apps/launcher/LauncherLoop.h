// LauncherLoop: the launcher's frames, and what they watch for.
//
// Runs frames until what --until asks for happens (with --until log:TEXT, a log line holding the
// text: the loop watches the log while it lives), the application quits, or --max-seconds runs
// out. The hooks tell it of the scenes loaded and the tips shown; a tip whose state --press names
// is answered one frame after it was drawn, through its button, as a person would. Frames start
// the host's interval apart on the real clock; between them, work that the workers post runs as
// it arrives, with the routines it unblocks (Engine::RunArrived). With --snapshot the loop feeds
// the recorder (a run that ends on entering the main scene waits for that scene's picture); on a
// headless run a tip that nothing answers is named on standard error with the --press that
// would. Main thread only. The frames' pacing is the FrameClock's, which is the engine's clock
// too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/launcher/FrameClock.h"
#include "apps/launcher/LauncherOptions.h"
#include "apps/launcher/LauncherSnapshots.h"
#include "apps/launcher/LauncherTrace.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ref.h"
#include "shell/ui/GameDualTipUI.h"

namespace launcher {

class LauncherLoop {
 public:
  // `options` outlives the loop; `realSeconds` measures --max-seconds; frames start at the
  // boundaries of `frames` (the engine's clock), or back to back when it is null.
  // `awaitNextFrame`, when set, is called between two frames instead (a Java host decides when the
  // next frame runs).
  LauncherLoop(const LauncherOptions& options, std::function<double()> realSeconds, std::shared_ptr<FrameClock> frames,
               std::function<void()> awaitNextFrame = {});
  // Stops watching the log.
  ~LauncherLoop();
  LauncherLoop(const LauncherLoop&) = delete;
  LauncherLoop& operator=(const LauncherLoop&) = delete;

  // The presenter drawing (Headless, Terminal or Window) and the --snapshot recorder (null
  // without); the recorder outlives the loop.
  void SetPresentation(Presenter kind, SnapshotRecorder* snapshots);
  // A scene was loaded.
  void SceneLoaded(std::string_view name);
  // A tip dialog was shown; `state` is the name of its LoadTipState.
  void TipShown(GameDualTipUI& dialog, const std::string& state);
  // Runs frames until the run ends; returns the program's exit code. `trace` may be null.
  int Run(engine::Engine& engine, LauncherTrace* trace);

 private:
  // Clicks the button that --press chose for the last tip shown, if any.
  void AnswerPendingTip();
  // The exit code once the run has ended, else nothing.
  std::optional<int> ExitCode(engine::Engine& engine) const;

  const LauncherOptions& _options;
  std::function<double()> _realSeconds;
  std::shared_ptr<FrameClock> _frames;
  std::function<void()> _awaitNextFrame;
  Presenter _presenter = Presenter::Headless;
  SnapshotRecorder* _snapshots = nullptr;
  bool _mainEntered = false;
  bool _tipShown = false;
  std::atomic<bool> _logSeen{false};  // a log line held the text of --until log:TEXT (workers log too)
  engine::Log::SinkId _logSink = 0;
  std::optional<TipAnswer> _pendingAnswer;
  engine::Ref<GameDualTipUI> _pendingDialog;
};

}  // namespace launcher
