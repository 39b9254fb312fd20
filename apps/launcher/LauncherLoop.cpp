#include "apps/launcher/LauncherLoop.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <utility>

#include "apps/launcher/LauncherPresenter.h"
#include "platform/engine/Log.h"
#include "platform/engine/Widgets.h"
#include "shell/common/GameConfig.h"

namespace launcher {
namespace {

// Keeps the starts of frames an interval apart on the real clock; a long frame is not caught up.
class FramePacer {
 public:
  explicit FramePacer(double seconds)
      : _interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))),
        _next(std::chrono::steady_clock::now()) {}

  // Sleeps until the next frame is due.
  void Wait() {
    _next += _interval;
    const auto now = std::chrono::steady_clock::now();
    if (_next > now) std::this_thread::sleep_until(_next);
    else _next = now;  // a long frame: do not try to catch up
  }

 private:
  std::chrono::steady_clock::duration _interval;
  std::chrono::steady_clock::time_point _next;
};

}  // namespace

LauncherLoop::LauncherLoop(const LauncherOptions& options, std::function<double()> realSeconds, double frameSeconds,
                           std::function<void()> awaitNextFrame)
    : _options(options),
      _realSeconds(std::move(realSeconds)),
      _frameSeconds(frameSeconds),
      _awaitNextFrame(std::move(awaitNextFrame)) {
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
  if (name == GameConfig::START_SCENE_NAME) _mainEntered = true;
  if (_snapshots) _snapshots->SceneEntered(std::string(name));
}

void LauncherLoop::TipShown(GameDualTipUI& dialog, const std::string& state) {
  _tipShown = true;
  if (_snapshots) _snapshots->TipShown(state);
  if (const auto hint = UnansweredTipHint(_options, _presenter, state, dialog.ShownButtons())) std::cerr << *hint << "\n";
  if (const auto it = _options.presses.find(state); it != _options.presses.end()) {
    _pendingAnswer = it->second;
    _pendingDialog = &dialog;
  }
}

int LauncherLoop::Run(engine::Engine& engine, LauncherTrace* trace) {
  FramePacer pacer(_frameSeconds);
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
    else pacer.Wait();
  }
}

void LauncherLoop::AnswerPendingTip() {
  if (!_pendingAnswer) return;
  GameDualTipUI* dialog = _pendingDialog.get();
  const TipAnswer answer = *_pendingAnswer;
  _pendingAnswer.reset();  // the click may show the next tip, which may be pressed in its turn
  if (!dialog) return;     // the dialog went before its answer
  engine::Button* button = answer == TipAnswer::Ok ? dialog->confirmButton.get() : dialog->cancelButton.get();
  if (!button || !button->Click()) engine::Log::Warning("--press: the tip has no such button on show");
}

std::optional<int> LauncherLoop::ExitCode(engine::Engine& engine) const {
  if (_options.until == Until::Main && _mainEntered && (!_snapshots || _snapshots->Settled())) return kExitReached;
  if (_options.until == Until::Tip && _tipShown) return kExitTipShown;
  if (_options.until == Until::Log && _logSeen) return kExitReached;
  if (engine.Application().QuitRequested()) return _options.until == Until::Quit ? kExitReached : kExitQuit;
  if (_options.maxSeconds && _realSeconds() >= *_options.maxSeconds) return kExitTimeLimit;
  return std::nullopt;
}

}  // namespace launcher
