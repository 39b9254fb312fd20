/*
 * Picks what the launcher draws with by trying a window, then the terminal, then nothing. A window
 * that fails to open is an error if it was asked for by name, else a logged warning, and the
 * choice moves on. The kind goes back with the presenter because the loop passes it to
 * UnansweredTipHint, which speaks only on a headless run.
 */
#include "apps/launcher/LauncherPresenter.h"

#include "platform/engine/Log.h"
#include "shell/ui/TerminalPresenter.h"
#include "shell/ui/WindowPresenter.h"

namespace launcher {

core::Result<PresenterChoice> MakePresenter(const LauncherOptions& options, const HostEnvironment& environment) {
  // Starts as a null presenter of kind Headless, which is returned untouched when neither branch
  // below applies.
  PresenterChoice choice;
  // Drawing would mix with the trace's JSON lines on the same stream. This sways only the
  // automatic choice; an explicit --terminal still draws.
  const bool traceOnStandardOutput = options.trace && *options.trace == "-";
  const bool tryWindow =
      options.presenter == Presenter::Window || (options.presenter == Presenter::Automatic && environment.displayAvailable);
  // Without a display a window would open nowhere (or on an off-screen driver): asked for, that is
  // bad usage, not a run nobody can see.
  if (options.presenter == Presenter::Window && !environment.displayAvailable)
    return core::Error("--window: no display (neither DISPLAY nor WAYLAND_DISPLAY names one)");
  if (tryWindow) {
    try {
      window::WindowOptions windowOptions;
      windowOptions.title = "Launcher shell";
      // If the constructor throws, neither field has been set, so the terminal test below starts
      // from the headless default.
      choice.presenter = std::make_unique<window::WindowPresenter>(windowOptions);
      choice.kind = Presenter::Window;
      return choice;
    } catch (const window::WindowError& error) {
      if (options.presenter == Presenter::Window) return core::Error(std::string("--window: ") + error.what());
      engine::Log::Warning(std::string("no window (") + error.what() + "); drawing on the terminal or nothing");
    }
  }
  const bool terminal = options.presenter == Presenter::Terminal ||
                        (options.presenter == Presenter::Automatic && environment.standardOutputIsTerminal &&
                         !traceOnStandardOutput);
  if (terminal) {
    choice.presenter = std::make_unique<TerminalPresenter>();
    choice.kind = Presenter::Terminal;
  }
  return choice;
}

std::optional<std::string> UnansweredTipHint(const LauncherOptions& options, Presenter kind, const std::string& state,
                                             const std::vector<std::string>& buttons) {
  // No hint where someone can see the tip, where the run ends at it, where it shows no button to
  // press, or where a --press names its state.
  if (kind != Presenter::Headless || options.until == Until::Tip || buttons.empty() || options.presses.contains(state))
    return std::nullopt;
  std::string answers;
  // For DownLoadTip with the buttons ok and cancel this builds "--press DownLoadTip=ok or --press
  // DownLoadTip=cancel".
  for (const std::string& button : buttons)
    answers += (answers.empty() ? "" : " or ") + std::string("--press ") + state + "=" + button;
  return "shell-launcher: the tip " + state + " waits for an answer that nothing on this headless run gives; " +
         answers + " answers it";
}

}  // namespace launcher
