// TerminalPresenter: draws the launcher's screens on a text terminal (into a TextGrid) and turns
// keys into button presses.
//
// What it draws, from the active widgets of the loaded scenes (it only reads them):
//   the loading screen (GameLoading): the status line with its dots, the progress bar when the
//   slider is shown, the percentage text, the waiting indicator and the version line;
//   the tip dialog (GameDualTipUI) when it is shown: a box with the title, the message wrapped
//   to the box, and its shown buttons, the focused one marked "> OK <";
//   without a loading screen (which covers the whole screen), the scenes' own Text and Image
//   widgets, such as the game's main scene shows (see SceneWidgetsDrawing.h), under the dialog;
//   the labels of the last immediate-mode GUI pass (such as the frame-rate overlay) over the
//   screens and under the dialog: each label's text from the top-left cell of its rectangle,
//   clipped to the rectangle's width (a text screen has no font size, style or border). The
//   presenter gives the GUI pass its grid as the screen (Gui().screen, in cells), so a label laid
//   out on that screen lands on the cell it names; one laid out on another screen is scaled.
// Keys (ScreenReading.h): Enter presses the focused button (OK when the dialog opens), Escape
// presses cancel (and quits when no dialog is open), q quits, Tab and the arrow keys move the
// focus between the shown buttons (Shift-Tab backwards). Presses go through Button::Click,
// exactly as a person's. The bottom row holds the version line (left) and the quit hint (right).
//
// Drawing keeps the grid it last sent and writes only the cells that changed (cursor moves and
// the new characters), so an idle frame writes nothing; a change of the terminal's size redraws
// everything. Columns follow the characters' display widths (a CJK character takes two).
//
// The terminal is left as it was found: the presenter switches to the alternate screen, hides
// the cursor and turns off line buffering and echo (keeping Ctrl-C), and puts all of it back on
// Close() (called by the engine when it ends), in its destructor, at exit(), on an uncaught
// exception (std::terminate) and on a fatal signal whose default action would end the process.
// One presenter may own the terminal at a time.
//
// Main thread only, except the restore on a signal, which uses only async-signal-safe calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Presenter.h"
#include "shell/ui/ScreenReading.h"
#include "shell/ui/TextGrid.h"

namespace engine {
class Engine;
}

class TerminalPresenter final : public engine::Presenter {
 public:
  // Draws on `outputFd` and reads keys from `inputFd` (both may be the same terminal; a pipe or
  // file works too, then without terminal modes). Takes over the terminal at once.
  explicit TerminalPresenter(int inputFd = 0, int outputFd = 1);
  ~TerminalPresenter() override;
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  // Reads the keys that arrived (pressing buttons), then draws what changed.
  void Present(engine::Engine& engine) override;
  // Puts the terminal back as it was found; later frames draw nothing. A second call does nothing.
  void Close() override;
  // Writes the grid last drawn to `stem` + ".txt", one line per row; empty before the first frame.
  std::filesystem::path WriteSnapshot(const std::filesystem::path& stem) override;

  // The screens of `engine` drawn into a grid of the given size, with the dialog's
  // `focus`-th shown button focused (what Present draws, without a terminal).
  static TextGrid Render(const engine::Engine& engine, int width, int height, int focus = 0);

  // Fixes the grid size instead of asking the terminal (for terminals that cannot tell).
  void SetSize(int width, int height);

 private:
  void HandleKeys(engine::Engine& engine);
  void Draw(const TextGrid& grid);
  bool Write(std::string_view bytes);

  int _inputFd;
  int _outputFd;
  bool _closed = false;
  int _fixedWidth = 0;
  int _fixedHeight = 0;
  screens::DialogFocus _focus;
  std::vector<TextGrid> _shown;  // the grid on the terminal now (none before the first frame)
};
