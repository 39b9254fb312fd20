#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/launch/GameConfig.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/ui/LauncherScreens.h"
#include "shell/ui/TerminalPresenter.h"

namespace {

// A grid in its checked-in form: each row between two "|", so trailing spaces survive editors.
std::string Framed(const TextGrid& grid) {
  std::string out;
  for (int y = 0; y < grid.height(); ++y) out += "|" + grid.Row(y) + "|\n";
  return out;
}

// Compares with tests/shell/ui/snapshots/<name>; SHELL_UPDATE_SNAPSHOTS=1 rewrites the file.
void ExpectSnapshot(const TextGrid& grid, const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(SHELL_SOURCE_DIR) / "tests/shell/ui/snapshots" / name;
  const std::string actual = Framed(grid);
  if (std::getenv("SHELL_UPDATE_SNAPSHOTS")) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << actual;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << "no snapshot " << file << "; run with SHELL_UPDATE_SNAPSHOTS=1 to write it";
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected) << "actual:\n" << actual << "expected:\n" << expected;
}

class Snapshot : public uitest::LauncherScreens {
 protected:
  // The loading screen at 3.50 of 10.00 MiB, version line set, one dot shown.
  void DownloadAt35() {
    GameConfig::self().ResVersionNum = "1.0.7";
    loading->ShowVersion();
    assets::DownloadUpdateData counters;
    counters.currentDownloadBytes = 3'670'016;
    counters.totalDownloadBytes = 10'485'760;
    AADownLoadMgr::Instance().GetDownLoadProgress(counters);
    loading->ChangeLoadState(LoadState::DownLoadABStart);
    Step(1, 0.6);
  }
};

TEST_F(Snapshot, loading_screen_at_35_percent) {
  DownloadAt35();
  ExpectSnapshot(TerminalPresenter::Render(engine, 60, 16), "loading_35.txt");
}

TEST_F(Snapshot, tip_dialog_with_two_buttons) {
  DownloadAt35();
  dialog->Instantiate("Tips", "Download resource size 3.00MB, Are you sure to download?", LoadTipState::DownLoadTip);
  Step();
  ExpectSnapshot(TerminalPresenter::Render(engine, 60, 16), "download_tip.txt");
}

}  // namespace
