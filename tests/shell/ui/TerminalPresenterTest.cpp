#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/ui/StartTest.h"
#include "shell/ui/TerminalPresenter.h"
#include "support/BusListeners.h"
#include "support/LauncherScreens.h"

namespace {

// Reads what is waiting on `fd` (a pipe or a pty master) without blocking.
std::string Drain(int fd) {
  std::string out;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return out;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int read() const { return fds[0]; }
  int write() const { return fds[1]; }
  int fds[2];
};

// The launcher's screens drawn by a terminal presenter that reads keys from one pipe and writes
// to another.
class OnTerminal : public uitest::LauncherScreens {
 protected:
  OnTerminal() {
    auto made = std::make_unique<TerminalPresenter>(keys.read(), screen.write());
    made->SetSize(60, 16);
    presenter = made.get();
    engine.SetPresenter(std::move(made));
    listeners.Add(std::string(EventMId::DownLoadAssetByConfim.text()), EventHandlerFunction([this] { ++confirmed; }));
  }
  void Press(const std::string& bytes) {
    ASSERT_EQ(::write(keys.write(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    Step();
  }
  void Ask(LoadTipState state) {
    dialog->Instantiate("Tips", "Download resource size 3.00MB, Are you sure to download?", state);
    Step();
  }
  bool DialogShown() { return engine.Find("Canvas/Tip") != nullptr; }

  Pipe keys, screen;
  TerminalPresenter* presenter = nullptr;
  int confirmed = 0;
  testing_support::BusListeners listeners;
};

TEST_F(OnTerminal, enter_presses_ok_and_escape_presses_cancel) {
  Ask(LoadTipState::DownLoadTip);
  Press("\r");
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(DialogShown());
  Ask(LoadTipState::DownLoadTip);
  Press("\x1b");
  EXPECT_TRUE(engine.Application().QuitRequested());
}

TEST_F(OnTerminal, tab_and_arrows_move_the_focus_between_the_shown_buttons) {
  struct Case {
    const char* keys;
    bool confirms;  // else cancel is pressed (quit)
  };
  const Case cases[] = {{"\t\r", false}, {"\t\t\r", true}, {"\x1b[C\r", false}, {"\x1b[Z\r", false},
                        {"\x1b[C\x1b[D\r", true}, {"\x1b[A\x1b[A\r", true}};
  for (const auto& c : cases) {
    engine.Application() = engine::App{};
    confirmed = 0;
    dialog->Close();  // a tip that opens starts on OK
    Step();
    Ask(LoadTipState::DownLoadTip);
    Press(c.keys);
    EXPECT_EQ(confirmed, c.confirms ? 1 : 0) << testing::PrintToString(std::string(c.keys));
    EXPECT_EQ(engine.Application().QuitRequested(), !c.confirms) << testing::PrintToString(std::string(c.keys));
  }
}

TEST_F(OnTerminal, a_tip_without_cancel_ignores_escape_and_a_new_tip_starts_on_ok) {
  Ask(LoadTipState::CheckUpdateError);  // OK only
  Press("\x1b\t");
  EXPECT_TRUE(DialogShown());
  Ask(LoadTipState::DownLoadTip);
  Press("\t");  // focus on cancel
  Ask(LoadTipState::DownLoadTip);
  dialog->Instantiate("Tips", "another question", LoadTipState::DownLoadTip);
  Step();
  Press("\r");  // the new tip's focus is on OK again
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(engine.Application().QuitRequested());
  Press("\r");  // no dialog: keys do nothing
  EXPECT_EQ(confirmed, 1);
}

TEST_F(OnTerminal, q_quits_anywhere_and_escape_quits_where_no_dialog_is_open) {
  struct Case {
    const char* keys;
    bool withDialog;
    bool quits;
  };
  const Case cases[] = {{"q", false, true}, {"q", true, true}, {"\x1b", false, true}, {"x", false, false}};
  for (const auto& c : cases) {
    engine.Application() = engine::App{};
    dialog->Close();
    if (c.withDialog) Ask(LoadTipState::CheckUpdateError);  // OK only: escape would do nothing
    Step();
    Press(c.keys);
    EXPECT_EQ(engine.Application().QuitRequested(), c.quits) << testing::PrintToString(std::string(c.keys));
    EXPECT_EQ(confirmed, 0);
  }
}

TEST_F(OnTerminal, an_idle_frame_writes_nothing_and_a_new_dot_writes_only_its_cell) {
  loading->ChangeLoadState(LoadState::DownConfigStart);
  Step(1, 0.6);
  const std::string first = Drain(screen.read());
  EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos);  // the alternate screen
  EXPECT_NE(first.find("Fetching the configuration."), std::string::npos);
  Step(1, 0.1);
  EXPECT_EQ(Drain(screen.read()), "");
  Step(1, 0.5);  // the second dot
  const std::string update = Drain(screen.read());
  // The status text is centred in 60 columns on row 7 (dots do not move it): the new dot is
  // one cell.
  EXPECT_EQ(update, "\x1b[7;45H.");
}

TEST_F(OnTerminal, a_size_change_redraws_everything) {
  loading->ChangeLoadState(LoadState::DownConfigStart);
  Step(1, 0.6);
  Drain(screen.read());
  presenter->SetSize(40, 12);
  Step(1, 0.1);
  const std::string redraw = Drain(screen.read());
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("Fetching the configuration."), std::string::npos);
}

TEST_F(OnTerminal, gui_labels_show_over_the_screens_on_the_cells_their_rectangles_name) {
  RegisterDeveloperPanelTypes(engine.Types());
  engine.LoadSceneFromText("Overlay", R"({"entities":[{"name":"Fps","components":[{"type":"FPSOnGUIText"}]}]})",
                           engine::SceneMode::Additive, "overlay.json");
  Step(70);  // 60 frames a second, for more than the overlay's one-second interval
  EXPECT_EQ(engine.Gui().screen.width, 60) << "the presenter lays the GUI pass out on its grid";
  EXPECT_EQ(engine.Gui().screen.height, 16);
  const TextGrid grid = TerminalPresenter::Render(engine, 60, 16);
  const std::string row = grid.Row(8);  // half the screen's height down, from the left edge
  ASSERT_EQ(row.rfind("FPS:", 0), 0u) << grid.ToString();
  EXPECT_NEAR(std::stoi(row.substr(4)), 60, 1);
  // Labels laid out on another screen (here one twice as tall) are scaled onto the grid.
  engine.Gui().screen = {60, 32};
  EXPECT_EQ(TerminalPresenter::Render(engine, 60, 16).Row(4).rfind("FPS:", 0), 0u);
}

TEST(TextGrid, wide_characters_take_two_columns_and_text_is_clipped) {
  TextGrid grid(12, 2);
  EXPECT_EQ(TextGrid::Columns("正在下载 ok"), 11);
  EXPECT_EQ(grid.Put(0, 0, "正在下载资源"), 12);
  EXPECT_EQ(grid.Row(0), "正在下载资源");
  grid.Put(1, 0, "ab");  // over the right half of the first and the left half of the second
  EXPECT_EQ(grid.Row(0), " ab 下载资源");
  EXPECT_EQ(grid.Put(10, 1, "下载"), 2);  // the second does not fit
  EXPECT_EQ(grid.Row(1), "          下");
  grid.PutCentred(1, "x\xff");  // a malformed byte shows as the replacement character
  EXPECT_EQ(grid.Row(1), "     x\xEF\xBF\xBD   下");
}

// How the terminal's modes and output look after a child that owned it ended in some way.
struct Ending {
  const char* name;
  void (*end)(TerminalPresenter& presenter);
  bool killedBySignal;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

void CloseNormally(TerminalPresenter& presenter) {
  presenter.Close();
  ::_exit(0);
}
void ExitWithoutDestructors(TerminalPresenter&) { std::exit(3); }
void Throw() { throw std::runtime_error("unexpected"); }
// An exception that nothing catches (the test framework would catch one in the test body).
void ThrowUncaught(TerminalPresenter&) {
  void (*volatile thrower)() = &Throw;
  [thrower]() noexcept { thrower(); }();
}
void KilledByTerm(TerminalPresenter&) { ::raise(SIGTERM); }
void Crash(TerminalPresenter&) { ::raise(SIGSEGV); }

class TerminalRestore : public ::testing::TestWithParam<Ending> {};

TEST_P(TerminalRestore, leaves_the_terminal_as_it_found_it) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    TerminalPresenter presenter(slave, slave);
    termios during{};
    ::tcgetattr(slave, &during);
    if (during.c_lflag & (ICANON | ECHO)) ::_exit(10);  // the modes were not changed
    GetParam().end(presenter);
    ::_exit(11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (GetParam().killedBySignal) {
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 10);
    EXPECT_NE(WEXITSTATUS(status), 11);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  const std::string written = Drain(master);
  EXPECT_EQ(written.rfind("\x1b[?1049h", 0), 0u) << testing::PrintToString(written);
  const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
  ASSERT_GE(written.size(), leave.size());
  EXPECT_EQ(written.substr(written.size() - leave.size()), leave) << testing::PrintToString(written);
  ::close(master);
  ::close(slave);
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalRestore,
                         ::testing::Values(Ending{"close", &CloseNormally, false},
                                           Ending{"exit", &ExitWithoutDestructors, false},
                                           Ending{"uncaught_exception", &ThrowUncaught, true},
                                           Ending{"sigterm", &KilledByTerm, true},
                                           Ending{"sigsegv", &Crash, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
