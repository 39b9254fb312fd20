#include "apps/launcher/LauncherLoop.h"

#include <iostream>
#include <utility>

#include "apps/launcher/LauncherPresenter.h"
#include "platform/engine/Log.h"
#include "platform/engine/Widgets.h"
#include "shell/common/GameConfig.h"

namespace launcher {
LauncherLoop::LauncherLoop(const LauncherOptions& options, std::function<double()> realSeconds,
                           std::shared_ptr<FrameClock> frames, std::function<void()> awaitNextFrame)
    : _options(options),
      _realSeconds(std::move(realSeconds)),
      _frames(std::move(frames)),
      _awaitNextFrame(std::move(awaitNextFrame)) {
  // Only --until log needs a sink. It matches any part of a line, so an empty text would match the
  // first line logged. The sink captures this object, which is why the destructor removes it.
  if (_options.until != Until::Log) return;
  _logSink = engine::Log::AddSink([this](engine::LogLevel, std::string_view text) {
    if (text.find(_options.untilLog) != std::string_view::npos) _logSeen = true;
  });
}

LauncherLoop::~LauncherLoop() {
  if (_logSink) engine::Log::RemoveSink(_logSink);
}

void LauncherLoop::SetPresentation(Presenter kind, SnapshotRecorder* snapshots) {
  _presenter = kind;
  _snapshots = snapshots;
}

void LauncherLoop::SceneLoaded(std::string_view name) {
  // Stays set once the start scene has loaded, even if another scene follows.
  if (name == GameConfig::START_SCENE_NAME) _mainEntered = true;
  if (_snapshots) _snapshots->SceneEntered(std::string(name));
}

void LauncherLoop::TipShown(GameDualTipUI& dialog, const std::string& state) {
  _tipShown = true;
  if (_snapshots) _snapshots->TipShown(state);
  if (const auto hint = UnansweredTipHint(_options, _presenter, state, dialog.ShownButtons())) std::cerr << *hint << "\n";
  // Only notes the answer; AnswerPendingTip does the clicking. A second tip with an answer in the
  // same frame replaces the first, while one without an answer leaves it pending.
  if (const auto it = _options.presses.find(state); it != _options.presses.end()) {
    _pendingAnswer = it->second;
    _pendingDialog = &dialog;
  }
}

int LauncherLoop::Run(engine::Engine& engine, LauncherTrace* trace) {
  // Between two frames, what the workers post (an answer, a finished file) runs as it arrives,
  // with the routines it unblocks: a chain of requests then costs its round trips, not a frame
  // each. A few passes an interval cover the chains a start makes (each request of a chain is
  // one); past them the rest of the interval is slept, so a busy I/O thread (a download's
  // progress and answers) does not keep the main thread waking, and what it posts waits for the
  // frame. What the work changes on the screen is drawn by the next frame, at its boundary.
  constexpr int kPassesPerInterval = 8;
  int passes = 0;
  const FrameClock::Between between{
      [&engine](FrameClock::TimePoint boundary) { return engine.MainQueue().WaitForWorkers(boundary); },
      [&engine, &passes] {
        engine.RunArrived();
        return ++passes < kPassesPerInterval;
      }};
  if (_frames) _frames->Start();
  for (;;) {
    engine.Frame();
    if (trace) trace->SetFrame(engine.Time().frameCount);
    if (_snapshots) _snapshots->AfterFrame(engine);
    AnswerPendingTip();
    if (const auto exitCode = ExitCode(engine)) {
      if (_snapshots) _snapshots->AtExit(engine);
      return *exitCode;
    }
    if (_awaitNextFrame) _awaitNextFrame();
    else if (_frames) {
      passes = 0;
      _frames->AwaitNextFrame(between);
    }
  }
}

void LauncherLoop::AnswerPendingTip() {
  if (!_pendingAnswer) return;
  GameDualTipUI* dialog = _pendingDialog.get();
  const TipAnswer answer = *_pendingAnswer;
  _pendingAnswer.reset();  // the click may show the next tip, which may be pressed in its turn
  if (!dialog) return;     // the dialog went before its answer
  engine::Button* button = answer == TipAnswer::Ok ? dialog->confirmButton.get() : dialog->cancelButton.get();
  // A missing button, or a click that is not taken, is only logged: the run goes on and the answer
  // is not tried again.
  if (!button || !button->Click()) engine::Log::Warning("--press: the tip has no such button on show");
}

// The awaited event is tested before quitting and the time limit, so it wins when they fall in the
// same frame: under --until tip, a tip and a quit together give kExitTipShown. Waiting for the
// main scene also waits until the snapshots have settled. The limit is checked only between
// frames, so a long frame can overrun it.
std::optional<int> LauncherLoop::ExitCode(engine::Engine& engine) const {
  if (_options.until == Until::Main && _mainEntered && (!_snapshots || _snapshots->Settled())) return kExitReached;
  if (_options.until == Until::Tip && _tipShown) return kExitTipShown;
  if (_options.until == Until::Log && _logSeen) return kExitReached;
  if (engine.Application().QuitRequested()) return _options.until == Until::Quit ? kExitReached : kExitQuit;
  if (_options.maxSeconds && _realSeconds() >= *_options.maxSeconds) return kExitTimeLimit;
  return std::nullopt;
}

}  // namespace launcher
