#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/common/GameConfig.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/ui/SceneWidgetsDrawing.h"
#include "shell/ui/TerminalPresenter.h"
#include "support/LauncherScreens.h"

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

// A game's scene: two texts (one to wrap), a crest with pixels, a banner without, and two texts
// not shown.
constexpr const char* kMainScene = R"({"entities":[
  {"name":"Main","children":[
    {"name":"Welcome","components":[{"type":"Text","text":"Welcome to the demo realm, where the shell hands over to the game code"}]},
    {"name":"Off","active":false,"children":[{"name":"Note","components":[{"type":"Text","text":"inactive"}]}]},
    {"name":"Role","components":[{"type":"Text","text":"Developer"},{"type":"Text","text":"disabled"}]},
    {"name":"Crest","components":[{"type":"Image"}]},
    {"name":"Banner","components":[{"type":"Image"}]}]}
]})";

// Loads kMainScene into `engine` and gives its images their sprites. The crest is the 4x4 right
// part of a 6x4 texture whose left two columns are white (they must not show):
//   pixel rows 0-1: white | white over black | black | green   -> "@+ #"
//   pixel rows 2-3: red | white, transparent | white, half-transparent | grey 96  -> ": +-"
void LoadMainScene(engine::Engine& engine, engine::SceneMode mode) {
  engine.LoadSceneFromText("Main", kMainScene, mode, "main.json");
  auto texture = std::make_shared<engine::Texture>();
  texture->width = 6;
  texture->height = 4;
  using Rgba = std::array<std::uint8_t, 4>;
  const Rgba W{255, 255, 255, 255}, K{0, 0, 0, 255}, G{0, 255, 0, 255}, R{255, 0, 0, 255}, C{255, 255, 255, 0},
      H{255, 255, 255, 128}, D{96, 96, 96, 255};
  const Rgba pixels[4][6] = {{W, W, W, W, K, G}, {W, W, W, K, K, G}, {W, W, R, C, H, D}, {W, W, R, C, H, D}};
  for (const auto& row : pixels)
    for (const Rgba& p : row) texture->rgba.insert(texture->rgba.end(), p.begin(), p.end());
  auto crest = std::make_shared<engine::Sprite>();
  crest->name = "crest";
  crest->texture = texture;
  crest->rect = {2, 0, 4, 4};
  auto banner = std::make_shared<engine::Sprite>();
  banner->name = "banner";
  banner->rect = {0, 0, 32, 32};
  engine::Entity& main = *engine.Find("Main");
  main.FindChild("Crest")->GetComponent<engine::Image>()->sprite = crest;
  main.FindChild("Banner")->GetComponent<engine::Image>()->sprite = banner;
  main.FindChild("Role")->components()[1]->enabled = false;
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

TEST_F(Snapshot, a_game_scene_shows_its_texts_and_images_in_hierarchy_order) {
  LoadMainScene(engine, engine::SceneMode::Single);  // the hand-over: the launcher's screens are gone
  Step();
  ExpectSnapshot(TerminalPresenter::Render(engine, 60, 16), "main_scene.txt");
}

TEST_F(Snapshot, the_loading_screen_covers_the_scene_whose_drawing_leaves_out_the_screens_own_widgets) {
  DownloadAt35();
  LoadMainScene(engine, engine::SceneMode::Additive);
  Step();
  // The loading screen covers the whole screen.
  ExpectSnapshot(TerminalPresenter::Render(engine, 60, 16), "loading_35.txt");
  // Beside the loading screen and an open tip, the scene's own drawing is the same as alone.
  dialog->Instantiate("Tips", "Download resource size 3.00MB, Are you sure to download?", LoadTipState::DownLoadTip);
  Step();
  TextGrid scene(60, 16);
  DrawSceneWidgets(engine, scene);
  ExpectSnapshot(scene, "main_scene_widgets.txt");  // the main scene's drawing without the quit hint
}

}  // namespace
