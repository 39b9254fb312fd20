// The shell-launcher program as a developer first runs it, in a process of its own: the demo in a
// window on a virtual display of the test's own with its snapshots, the same start headless (its
// text snapshots, and the hint when a tip waits for an answer nobody gave), and a start without
// --demo on the default built-in copy against a server that does not answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/ui/WindowPresenter.h"
#include "support/Picture.h"
#include "support/ReadUntil.h"
#include "support/TempFolder.h"
#include "support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Picture;
using testing_support::Rgb;

struct ProgramRun {
  int exitCode = -1;
  std::string standardError;
};

// Runs the program with `arguments`; its standard error is read until it exits, or, when
// `until` is given, until a line containing it arrives (then the program is ended). Every run has
// --max-seconds, and the reading a bound of its own.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& until = {}) {
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return {};
  std::vector<std::string> all = {SHELL_LAUNCHER_PROGRAM};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A program that opens a window runs without leak detection under AddressSanitizer: the display
  // libraries (Mesa's GL drivers that SDL probes, D-Bus) keep allocations to the end of the
  // process that the fast unwinder cannot tell from ours. Every other check stays on.
  const bool window = std::find(arguments.begin(), arguments.end(), "--window") != arguments.end();
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string sanitizerOptions = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
  const pid_t child = ::fork();
  if (child == 0) {
    if (window) ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    ::dup2(errorPipe[1], 2);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  ProgramRun run;
  // Until the program closes standard error by exiting, or the awaited line is complete.
  const bool awaited = testing_support::ReadUntil(errorPipe[0], run.standardError, std::chrono::seconds(90),
                                                  [&](const std::string& text) {
                                                    const auto at = until.empty() ? std::string::npos : text.find(until);
                                                    return at != std::string::npos && text.find('\n', at) != std::string::npos;
                                                  });
  if (awaited) ::kill(child, SIGTERM);
  ::close(errorPipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The snapshot file whose name ends in `suffix`, or an empty path.
fs::path SnapshotEnding(const fs::path& folder, const std::string& suffix) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().ends_with(suffix)) return entry.path();
  return {};
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramStart : public ::testing::Test {
 protected:
  std::vector<std::string> DemoArguments(const std::string& presenter) {
    return {"--demo", presenter, "--press", "DownLoadTip=ok", "--until", "main", "--snapshot", snapshots.string(),
            "--data-dir", (folder.Path() / "data").string(), "--max-seconds", "60"};
  }
  enginetest::TempFolder folder;
  fs::path snapshots = folder.Path() / "snapshots";
};

TEST_F(ProgramStart, the_demo_in_a_window_leaves_pictures_of_its_dialog_and_of_the_main_scene_with_the_crest) {
  testing_support::XvfbDisplay display;
  if (!display.Skip().empty()) GTEST_SKIP() << display.Skip();
  const ProgramRun run = RunProgram(DemoArguments("--window"));
  ASSERT_EQ(run.exitCode, 0) << run.standardError;

  const Picture tip = Picture::Read(SnapshotEnding(snapshots, "-tip-DownLoadTip.png"));
  ASSERT_GT(tip.width, 0) << "no picture of the download question";
  const auto ok = tip.Find({window::palette::kOkFace.r, window::palette::kOkFace.g, window::palette::kOkFace.b});
  const auto cancel =
      tip.Find({window::palette::kCancelFace.r, window::palette::kCancelFace.g, window::palette::kCancelFace.b});
  ASSERT_TRUE(ok && cancel) << "the dialog's buttons are not in the picture";
  EXPECT_LT(ok->right, cancel->left);  // OK, then cancel, side by side
  EXPECT_GT(ok->pixels, 1000);

  // The crest (a gold disc on dark blue in the demo's sprite sheet) drawn large in the main scene.
  const Picture sheet = Picture::Read(fs::path(SHELL_BINARY_DIR) / "demo/source/Atlas/demo-sheet.png");
  ASSERT_GT(sheet.width, 0);
  const Rgb gold = sheet.At(16, 16), blue = sheet.At(1, 1);
  const Picture main = Picture::Read(SnapshotEnding(snapshots, "-scene-Scenes-Main.png"));
  ASSERT_GT(main.width, 0) << "no picture of the main scene";
  EXPECT_GT(main.Count(gold, 0, 0, main.width, main.height, 8), 5000);
  EXPECT_GT(main.Count(blue, 0, 0, main.width, main.height, 8), 5000);
  EXPECT_FALSE(SnapshotEnding(snapshots, "-exit.png").empty());
}

TEST_F(ProgramStart, the_demo_headless_leaves_text_pictures) {
  const ProgramRun run = RunProgram(DemoArguments("--headless"));
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(ReadAll(SnapshotEnding(snapshots, "-tip-DownLoadTip.txt")).find("> OK <   [ Cancel ]"), std::string::npos);
  EXPECT_NE(ReadAll(SnapshotEnding(snapshots, "-scene-Scenes-Main.txt")).find("Welcome to the demo"), std::string::npos);
  EXPECT_EQ(run.standardError.find("--press"), std::string::npos);  // the tip was answered
}

TEST_F(ProgramStart, a_headless_tip_nobody_answers_says_which_press_would) {
  const ProgramRun run = RunProgram({"--demo", "--headless", "--until", "main", "--data-dir", (folder.Path() / "data").string(),
                              "--max-seconds", "60"},
                             "--press DownLoadTip=ok");
  EXPECT_NE(run.standardError.find("DownLoadTip waits for an answer"), std::string::npos) << run.standardError;
  EXPECT_NE(run.standardError.find("--press DownLoadTip=ok or --press DownLoadTip=cancel"), std::string::npos);
}

TEST_F(ProgramStart, without_demo_the_default_built_in_copy_reaches_the_configuration_tip_of_a_server_that_does_not_answer) {
  // A port that was free a moment ago: nothing answers there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ::close(probe);
  const fs::path settings = folder.Path() / "settings.json";
  std::ofstream(settings) << R"({"getUrl":")" << base << R"(/userServer/getServerAddr","url":")" << base
                          << R"(/userServer/getServerData","logServer":")" << base << R"(/logServers/dotLog"})";
  const fs::path trace = folder.Path() / "trace.jsonl";
  const ProgramRun run = RunProgram({"--headless", "--settings", settings.string(), "--until", "tip", "--trace", trace.string(),
                              "--data-dir", (folder.Path() / "data").string(), "--max-seconds", "60"});
  ASSERT_EQ(run.exitCode, 5) << run.standardError;
  const std::string lines = ReadAll(trace);
  EXPECT_NE(lines.find(R"("kind":"tip")"), std::string::npos);
  EXPECT_NE(lines.find(R"("state":"ConnectionTimeout")"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("no version file"), std::string::npos);  // the built-in copy is there
}

TEST_F(ProgramStart, bad_usage_exits_with_2_and_names_the_problem) {
  // The runs below have no display, whatever the test's environment has.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const std::string data = (folder.Path() / "data").string();
  const std::string missing = (folder.Path() / "no-such-package").string();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--window", "--data-dir", data, "--max-seconds", "20"}, "--window: no display"},
      {{"--headless", "--builtin", missing, "--data-dir", data, "--max-seconds", "20"},
       "--builtin " + missing + ": not a folder"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--data-dir"}, "--data-dir needs a value"},
  };
  for (const auto& [arguments, said] : cases) {
    SCOPED_TRACE(arguments.front());
    const ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.standardError;
    EXPECT_NE(run.standardError.find(said), std::string::npos) << run.standardError;
  }
}

}  // namespace
