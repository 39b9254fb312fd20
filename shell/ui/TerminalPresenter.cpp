/*
 * Shows the launcher's screens as text on a terminal and turns key presses into screen commands.
 * On every frame the waiting input is applied first, then a fresh grid is composed in layers, and
 * the cells that differ from the last grid written are sent as escape sequences. The terminal's
 * original modes live in one process-wide record, shared by the presenter with the signal,
 * terminate and exit handlers, so that an abnormal end also puts the terminal back. That record
 * allows one open presenter at a time, and closing it restores the terminal before the handlers
 * are withdrawn.
 */
#include "shell/ui/TerminalPresenter.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/engine/Widgets.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "shell/ui/SceneWidgetsDrawing.h"

namespace {

// [SECTION] What the screens show

using screens::DialogButtons;
using screens::FindActive;
using screens::Shown;

// Lays the widgets out around the middle row: status two rows above, bar on it, then percentage,
// speed and waiting indicator below. An unset or hidden widget leaves its row as it was.
void DrawLoading(const GameLoading& loading, TextGrid& grid, long long frame) {
  const int mid = grid.height() / 2;
  if (const engine::Text* status = Shown(loading.tips)) {
    // Centred on the text without its dots, so the line does not move as they come and go.
    const std::string& line = status->text;
    const int columns = std::min(TextGrid::Columns(screens::StatusStem(loading, line)), grid.width());
    grid.Put((grid.width() - columns) / 2, mid - 2, line);
  }
  if (const engine::Slider* bar = Shown(loading.loadSlider)) {
    // The bar takes at most 50 columns including its brackets: a width of 80 gives 48 inside, and
    // a fraction of 0.25 fills 12 of them. The lower bound of 0 keeps a very narrow grid from
    // giving a negative length, which the cast to size_t would turn into a huge one.
    const int inner = std::max(0, std::min(grid.width() - 4, 50) - 2);
    const float fraction = std::clamp(bar->NormalizedValue(), 0.0f, 1.0f);
    const int filled = static_cast<int>(std::lround(fraction * static_cast<float>(inner)));
    grid.PutCentred(mid, "[" + std::string(static_cast<std::size_t>(filled), '#') +
                             std::string(static_cast<std::size_t>(inner - filled), '-') + "]");
  }
  if (const engine::Text* percent = Shown(loading.processText)) grid.PutCentred(mid + 1, percent->text);
  if (const engine::Text* speed = Shown(loading.speedText)) grid.PutCentred(mid + 2, speed->text);
  if (const engine::Entity* waiting = loading.waittingUI.get(); waiting && waiting->activeInHierarchy()) {
    static constexpr const char* kSpinner[] = {"|", "/", "-", "\\"};
    // Each picture stays for 8 frames, so a full turn takes 32; the speed follows the frame rate,
    // not the clock.
    grid.PutCentred(mid + 3, kSpinner[(frame / 8) % 4]);
  }
  if (const engine::Text* version = Shown(loading.tip_Version); version && !version->text.empty())
    grid.Put(1, grid.height() - 1, version->text, grid.width() - 2);
}

// Six rows of the box are fixed: two edges, the title, the buttons, and a blank row on either side
// of the message. The message gets what remains of the height, so 7 rows is the smallest grid that
// can hold a dialog.
void DrawDialog(const GameDualTipUI& dialog, TextGrid& grid, int focus) {
  const int boxWidth = std::min(grid.width(), 56);
  const int inner = boxWidth - 4;
  if (inner < 4 || grid.height() < 7) return;
  const std::string message = Shown(dialog.details) ? dialog.details->text : std::string();
  std::vector<std::string> lines = TextGrid::Wrap(message, inner);
  const int maxLines = grid.height() - 6;
  // A long message loses its last lines rather than pushing the buttons off the screen.
  if (static_cast<int>(lines.size()) > maxLines) lines.resize(static_cast<std::size_t>(maxLines));
  const int boxHeight = static_cast<int>(lines.size()) + 6;
  const int left = (grid.width() - boxWidth) / 2;
  const int top = (grid.height() - boxHeight) / 2;

  // The dialog is drawn over a finished screen, so its area is emptied first; otherwise the old
  // characters would show through the gaps.
  grid.Clear(left, top, boxWidth, boxHeight);
  const std::string edge = "+" + std::string(static_cast<std::size_t>(boxWidth - 2), '-') + "+";
  grid.Put(left, top, edge);
  grid.Put(left, top + boxHeight - 1, edge);
  for (int y = top + 1; y < top + boxHeight - 1; ++y) {
    grid.Put(left, y, "|");
    grid.Put(left + boxWidth - 1, y, "|");
  }
  const auto centred = [&](int y, std::string_view text, int from = 0) {
    const int columns = std::min(TextGrid::Columns(text), inner);
    return grid.Put(left + 2 + from + (inner - from - columns) / 2, y, text, inner);
  };
  if (const engine::Text* title = Shown(dialog.title)) centred(top + 1, title->text);
  for (std::size_t i = 0; i < lines.size(); ++i) grid.Put(left + 2, top + 3 + static_cast<int>(i), lines[i], inner);

  // Buttons: "[ OK ]   [ Cancel ]", the focused one "> OK <" and highlighted.
  const std::vector<engine::Button*> buttons = DialogButtons(dialog);
  std::vector<std::string> faces;
  int columns = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool focused = static_cast<int>(i) == focus;
    faces.push_back((focused ? "> " : "[ ") + screens::ButtonLabel(dialog, *buttons[i]) + (focused ? " <" : " ]"));
    columns += TextGrid::Columns(faces.back()) + (i > 0 ? 3 : 0);
  }
  // The width is summed before anything is drawn so that the row can be centred: "> OK <" and "[
  // Cancel ]" with a gap of 3 make 19 columns, which start 16 into an inner width of 52.
  int x = left + 2 + std::max(0, (inner - columns) / 2);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i > 0) x += 3;
    // Put's result moves x on to the next face, and the column limit shrinks with x so that a long
    // label stops short of the right border.
    x += grid.Put(x, top + boxHeight - 2, faces[i], left + boxWidth - 2 - x, static_cast<int>(i) == focus);
  }
}

// The labels of the last GUI pass, laid out on the GUI's screen, mapped onto the grid's cells.
void DrawLabels(const engine::Gui& gui, TextGrid& grid) {
  // Present() sets the GUI's screen to the grid size, so the factor is normally 1; it differs when
  // the size has changed since that pass. With a GUI 100 wide on 80 columns, x 50 lands in column
  // 40. A GUI without a size is taken as one unit per cell.
  const double columnsPerUnit = gui.screen.width > 0 ? double(grid.width()) / gui.screen.width : 1;
  const double rowsPerUnit = gui.screen.height > 0 ? double(grid.height()) / gui.screen.height : 1;
  for (const engine::GuiLabel& label : gui.Labels()) {
    const int x = static_cast<int>(label.rect.x * columnsPerUnit);
    const int y = static_cast<int>(label.rect.y * rowsPerUnit);
    const int columns = std::max(1, static_cast<int>(label.rect.width * columnsPerUnit));
    if (y >= 0 && y < grid.height()) grid.Put(std::max(0, x), y, label.text, columns);
  }
}

// [SECTION] Putting the terminal back

// What is needed to restore the terminal, readable from a signal handler.
struct SavedTerminal {
  // Tells whether there is a terminal to restore. The constructor sets it after the other fields
  // are filled, so a handler that sees it set can rely on them.
  volatile sig_atomic_t active = 0;
  int inputFd = -1;
  int outputFd = -1;
  bool haveModes = false;
  termios modes{};
};
SavedTerminal g_saved;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
// Runs parallel to kFatalSignals, as does g_installed: the same index means the same signal in all
// three.
struct sigaction g_previousActions[std::size(kFatalSignals)];
bool g_installed[std::size(kFatalSignals)] = {};
std::terminate_handler g_previousTerminate = nullptr;
bool g_atExitRegistered = false;

// Switches to the alternate screen, hides the cursor, resets the attributes and clears. kLeave
// undoes this in the opposite order, which brings back what the user had on the screen before.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreTerminal() {
  if (!g_saved.active) return;
  // Cleared before the work starts, so that later callers return at once: a signal, terminate,
  // Close() and the exit handler may follow one another in a single run.
  g_saved.active = 0;
  std::size_t done = 0;
  while (done < kLeave.size()) {
    const ssize_t n = ::write(g_saved.outputFd, kLeave.data() + done, kLeave.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A failed write ends the loop but not the function, because the input modes can still be put
    // back.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (g_saved.haveModes) ::tcsetattr(g_saved.inputFd, TCSANOW, &g_saved.modes);
}

// The signal stays blocked while its handler runs, so the raised copy is delivered after the
// return, when the earlier action is in place again. The process therefore ends by that signal,
// and its parent sees the true cause.
void OnFatalSignal(int signal) {
  RestoreTerminal();
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == signal) ::sigaction(signal, &g_previousActions[i], nullptr);
  ::raise(signal);  // the previous (default) action now ends the process
}

// The terminal is restored first so that whatever the earlier handler prints appears on the normal
// screen and does not vanish with the alternate one. The abort() covers a handler that returns;
// its SIGABRT then finds nothing left to restore.
void OnTerminate() {
  RestoreTerminal();
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

// Takes over just those signals that still have their default action; an ignored signal counts as
// someone's choice too and is left alone.
void InstallRestorers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // A signal that someone handles is theirs: they end the run normally, and Close() restores.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // The action falls back to the default on entry, so the handler cannot be entered a second
    // time for the same signal.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(kFatalSignals[i], &action, &g_previousActions[i]);
    g_installed[i] = true;
  }
  g_previousTerminate = std::set_terminate(&OnTerminate);
  if (!g_atExitRegistered) {
    // An atexit registration cannot be withdrawn, so this flag outlives the presenter and later
    // ones reuse the first registration. The call does nothing while no terminal is active.
    g_atExitRegistered = true;
    std::atexit(&RestoreTerminal);
  }
}

void RemoveRestorers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (!g_installed[i]) continue;
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // Someone may have installed a handler of their own since; putting the old action back over it
    // would silently disable theirs. The terminate handler below gets the same check.
    if (current.sa_handler == &OnFatalSignal) ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    g_installed[i] = false;
  }
  if (std::get_terminate() == &OnTerminate) std::set_terminate(g_previousTerminate);
}

}  // namespace

// [SECTION] TerminalPresenter

TerminalPresenter::TerminalPresenter(int inputFd, int outputFd) : _inputFd(inputFd), _outputFd(outputFd) {
  assert(!g_saved.active && "only one TerminalPresenter may own the terminal at a time");
  g_saved.inputFd = inputFd;
  g_saved.outputFd = outputFd;
  // When the input is a pipe or a file there are no modes to save, and neither this constructor
  // nor the restore touches any.
  g_saved.haveModes = ::isatty(inputFd) && ::tcgetattr(inputFd, &g_saved.modes) == 0;
  InstallRestorers();
  // Has to come before the first change to the terminal: a fatal signal between the changes below
  // then still undoes them.
  g_saved.active = 1;
  if (g_saved.haveModes) {
    termios raw = g_saved.modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keys at once, not echoed; Ctrl-C still works
    // With both values at 0 a read returns at once, even with no key waiting, so the frame loop is
    // not held up.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(inputFd, TCSANOW, &raw);
  }
  Write(kEnter);
}

TerminalPresenter::~TerminalPresenter() { Close(); }

// May be called repeatedly, and the destructor calls it as well. The terminal is restored while
// the handlers are still installed; in the opposite order a signal in between would leave it in
// raw mode. Afterwards Present() does nothing.
void TerminalPresenter::Close() {
  if (_closed) return;
  _closed = true;
  RestoreTerminal();
  RemoveRestorers();
}

// Saves the last grid that was written out, without rendering anew. The ending is appended, not
// swapped, so the stem "shot.1" becomes "shot.1.txt". The path is empty when nothing has been
// drawn yet or the stream reports a failure.
std::filesystem::path TerminalPresenter::WriteSnapshot(const std::filesystem::path& stem) {
  if (_shown.empty()) return {};
  std::filesystem::path file = stem;
  file += ".txt";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << _shown.front().ToString();
  return out ? file : std::filesystem::path();
}

// The size takes effect when both values are positive; otherwise Present() goes back to measuring
// the terminal.
void TerminalPresenter::SetSize(int width, int height) {
  _fixedWidth = width;
  _fixedHeight = height;
}

void TerminalPresenter::Present(engine::Engine& engine) {
  if (_closed) return;
  // Keys go first so that their effect shows in this same frame.
  HandleKeys(engine);
  int width = _fixedWidth, height = _fixedHeight;
  if (width <= 0 || height <= 0) {
    winsize size{};
    // Asked on every frame, so a resized window is noticed without a signal handler. Output that
    // is not a terminal fails here and gets 80 x 24.
    if (::ioctl(_outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      width = size.ws_col;
      height = size.ws_row;
    } else {
      width = 80;
      height = 24;
    }
  }
  Draw(Render(engine, width, height, _focus.Index()));
  // The next GUI pass lays its labels out on this grid.
  engine.Gui().screen = {width, height};
}

void TerminalPresenter::HandleKeys(engine::Engine& engine) {
  // Must precede the keys: a tip that has just opened starts on OK, and an Enter in this batch
  // would otherwise press the button focused in the previous tip.
  _focus.Follow(engine);
  std::string input;
  // Polls without waiting and gathers all pending bytes before any is interpreted, so that an
  // escape sequence spread over two reads of this loop is still seen whole.
  while (true) {
    pollfd p{_inputFd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    char buffer[256];
    const ssize_t n = ::read(_inputFd, buffer, sizeof buffer);
    if (n <= 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
  }
  using screens::ScreenCommand;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    std::optional<ScreenCommand> command;
    if (c == '\r' || c == '\n') {
      command = ScreenCommand::PressFocused;
    } else if (c == '\t') {
      command = ScreenCommand::FocusNext;
    } else if (c == 'q' || c == 'Q') {
      command = ScreenCommand::Quit;
    } else if (c == '\x1b') {
      // An escape byte followed by '[' or 'O' starts a sequence that runs to its first byte from
      // 0x40 to 0x7E: in "\x1b[1;5C" the "1;5" is passed over and 'C' moves the focus on. An
      // escape byte followed by anything else, or by nothing, is the Escape key.
      if (i + 1 < input.size() && (input[i + 1] == '[' || input[i + 1] == 'O')) {
        // An escape sequence: arrows move the focus, Shift-Tab moves it back, others are skipped.
        std::size_t end = i + 2;
        while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E)) ++end;
        const char final = end < input.size() ? input[end] : '\0';
        if (final == 'C' || final == 'B') command = ScreenCommand::FocusNext;
        if (final == 'D' || final == 'A' || final == 'Z') command = ScreenCommand::FocusPrevious;
        // Leaves i on the final byte, so that its letter is not read again as a key of its own.
        i = end;
      } else {
        command = ScreenCommand::Escape;
      }
    }
    // Applied one by one, so a Tab followed by Enter in the same batch presses the newly focused
    // button.
    if (command) _focus.Apply(engine, *command);
  }
}

// The layers are drawn from back to front, later ones overwriting earlier ones, which is why the
// dialog comes last.
TextGrid TerminalPresenter::Render(const engine::Engine& engine, int width, int height, int focus) {
  TextGrid grid(width, height);
  // The loading screen covers the whole screen, so the scene's own widgets show only without it.
  if (const GameLoading* loading = FindActive<GameLoading>(engine)) {
    DrawLoading(*loading, grid, engine.Time().frameCount);
  } else {
    DrawSceneWidgets(engine, grid);
  }
  DrawLabels(engine.Gui(), grid);
  // The quit hint, right-aligned in the bottom row (the version line has the left of it).
  const std::string hint = screens::QuitHint();
  const int hintColumns = TextGrid::Columns(hint);
  // Shown when it fits in less than half the width, which leaves room for the version line. A
  // 20-column hint on 80 columns starts at column 59 and leaves the last column free.
  if (hintColumns + 2 < width / 2) grid.Put(width - 1 - hintColumns, height - 1, hint);
  if (const GameDualTipUI* dialog = FindActive<GameDualTipUI>(engine)) DrawDialog(*dialog, grid, focus);
  return grid;
}

// Compares the new grid with the one last written and sends the changed runs, each preceded by a
// cursor move. The first drawing and a change of size clear the screen and send every row in full.
void TerminalPresenter::Draw(const TextGrid& grid) {
  std::string out;
  const bool full = _shown.empty() || _shown.front().width() != grid.width() || _shown.front().height() != grid.height();
  // Gives `before` something to refer to when there is no usable last grid; a full drawing skips
  // the comparisons.
  const TextGrid blank(grid.width(), grid.height());
  const TextGrid& before = full ? blank : _shown.front();
  if (full) out += "\x1b[0m\x1b[2J";
  bool highlighted = false;
  for (int y = 0; y < grid.height(); ++y) {
    int x = 0;
    while (x < grid.width()) {
      if (!full && grid.At(x, y) == before.At(x, y)) {
        ++x;
        continue;
      }
      // A run of changed cells, widened so that it never starts on the right half of a wide one.
      int start = x;
      if (start > 0 && grid.At(start, y).glyph.empty()) --start;
      int end = x;
      // The run also takes in an unchanged cell whose right neighbour is an empty glyph, because a
      // wide character can be sent only from its left half.
      while (end < grid.width() && (full || !(grid.At(end, y) == before.At(end, y)) ||
                                    (end + 1 < grid.width() && grid.At(end + 1, y).glyph.empty())))
        ++end;
      // Terminal positions count from 1 and name the row first: column 4 of row 2 in the grid
      // becomes "3;5H".
      out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(start + 1) + "H";
      for (int col = start; col < end; ++col) {
        const TextGrid::Cell& cell = grid.At(col, y);
        // The right half of a wide character sends nothing, as the glyph before it has already
        // moved the cursor over both columns.
        if (cell.glyph.empty()) continue;
        if (cell.highlight != highlighted) {
          out += cell.highlight ? "\x1b[7m" : "\x1b[0m";
          highlighted = cell.highlight;
        }
        out += cell.glyph;
      }
      x = std::max(end, x + 1);
    }
  }
  // The next call assumes that highlighting is off when it starts, so it must not be left on here.
  if (highlighted) out += "\x1b[0m";
  // The grid is remembered only once its bytes are out; after a failed write the next frame is
  // compared with the older grid and sends the changes again.
  if (out.empty() || Write(out)) {
    _shown.clear();
    _shown.push_back(grid);
  }
}

// Sends all the bytes, however many writes that takes. When a non-blocking terminal is full it
// waits up to 100 ms for room and tries again, so a slow terminal holds up the calling thread
// instead of losing part of a sequence.
bool TerminalPresenter::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(_outputFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{_outputFd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;  // the terminal is gone: nothing more can be drawn
    done += static_cast<std::size_t>(n);
  }
  return true;
}
