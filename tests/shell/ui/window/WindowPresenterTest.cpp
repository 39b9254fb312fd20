// The window presenter under a virtual X display: the pictures it draws and the presses its
// clicks and keys make.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Gui.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/ui/WindowPresenter.h"
#include "support/BusListeners.h"
#include "support/LauncherScreens.h"
#include "support/Picture.h"
#include "support/TempFolder.h"
#include "support/XvfbDisplay.h"

namespace {

using testing_support::Picture;
using testing_support::Rgb;

// Drops the alpha, so a palette colour can be compared with the pixels of a Picture.
Rgb RgbOf(window::Rgba c) { return {c.r, c.g, c.b}; }

// The launcher's screens drawn by a window presenter on a virtual display. Input goes through
// SDL's event queue and is handled in the next Step; results are read from the engine, from the
// presenter's layout and from snapshots of the window.
class WindowScreens : public uitest::LauncherScreens {
 protected:
  WindowScreens() {
    listeners.Add(std::string(EventMId::DownLoadAssetByConfim.text()), EventHandlerFunction([this] { ++confirmed; }));
    // Without a display no presenter is made, and SetUp then skips the test. The constructor just
    // records what went wrong, because GoogleTest's skip and fatal assertions belong in SetUp.
    if (!display.Skip().empty()) return;
    try {
      auto made = std::make_unique<window::WindowPresenter>();
      // The engine takes ownership in the next line; this plain pointer stays usable until the
      // destructor sets the engine's presenter to null.
      presenter = made.get();
      engine.SetPresenter(std::move(made));
    } catch (const window::WindowError& error) {
      openError = error.what();
    }
  }
  // The window closes before its display ends.
  ~WindowScreens() override { engine.SetPresenter(nullptr); }

  void SetUp() override {
    if (!display.Skip().empty()) GTEST_SKIP() << display.Skip();
    ASSERT_NE(presenter, nullptr) << "no window on the virtual display: " << openError;
  }

  Picture Snap() {
    // The path to read is the one WriteSnapshot returns, not the one passed in. The counter gives
    // every shot in a test a name of its own.
    const std::filesystem::path file = presenter->WriteSnapshot(folder.Path() / ("shot" + std::to_string(++shots)));
    EXPECT_FALSE(file.empty());
    return Picture::Read(file);
  }
  void Ask(LoadTipState state) {
    dialog->Instantiate("Tips", "Download resource size 3.00MB, Are you sure to download?", state);
    // One frame, so that the dialog is in the presenter's layout and picture before a test looks
    // for it.
    Step();
  }
  bool DialogShown() { return engine.Find("Canvas/Tip") != nullptr; }
  // Sends SDL's events of a left click at (x, y) of the window, as the display delivers them.
  void Click(int x, int y) {
    // Both events are queued before the single Step, so the press and the release are handled in
    // the same frame.
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.type = type;
      event.button.windowID = presenter->WindowId();
      event.button.button = SDL_BUTTON_LEFT;
      event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = 1;
      event.button.x = x;
      event.button.y = y;
      SDL_PushEvent(&event);
    }
    Step();
  }
  // Sends the key going down with no release after it, so a key must act on the press. Every call
  // steps a frame, so keys sent in a row are handled in separate frames.
  void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = presenter->WindowId();
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
    Step();
  }
  // Hands the counters straight to the download manager; nothing is downloaded. A fraction of 0.1
  // reports 1'048'576 of 10'485'760 bytes.
  void DownloadAt(double fraction) {
    assets::DownloadUpdateData counters;
    counters.totalDownloadBytes = 10'485'760;
    counters.currentDownloadBytes = static_cast<std::int64_t>(fraction * 10'485'760);
    AADownLoadMgr::Instance().GetDownLoadProgress(counters);
  }
  // The bar's pixels painted in the fill colour, counted along its middle row of the picture.
  int FilledPixels(const Picture& picture) {
    const auto& bar = presenter->Layout().bar;
    // -1 for no bar at all, which a test can tell from 0, a bar that is shown but empty.
    if (!bar) return -1;
    // One row of pixels is enough, as its count is then the fill's width: a bar at y 100 with
    // height 9 is measured along row 104.
    const int row = bar->y + bar->height / 2;
    return picture.Count(RgbOf(window::palette::kFill), bar->x, row, bar->x + bar->width, row + 1);
  }

  // Members are destroyed before the base class that holds the engine. A presenter left in the
  // engine would outlive this display, which is why the destructor removes it first.
  testing_support::XvfbDisplay display;
  enginetest::TempFolder folder;
  window::WindowPresenter* presenter = nullptr;
  std::string openError;
  int confirmed = 0;
  testing_support::BusListeners listeners;
  int shots = 0;
};

TEST_F(WindowScreens, the_bar_fills_as_far_as_the_download_has_come_easing_toward_each_new_value) {
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  for (const double fraction : {0.1, 0.35, 0.8, 1.0}) {
    SCOPED_TRACE(fraction);
    DownloadAt(fraction);
    Step(8, 0.1);  // most of a second: the fill has caught up
    const Picture picture = Snap();
    ASSERT_TRUE(presenter->Layout().bar);
    // The fill's width follows the fraction to within two pixels: on a bar 600 wide, 0.35 must
    // paint 208 to 212.
    EXPECT_NEAR(FilledPixels(picture), fraction * presenter->Layout().bar->width, 2.0);
  }
  // A jump is drawn over a few frames: one frame after it the fill is on its way.
  loading->ChangeLoadState(LoadState::DownLoadABStart);  // a new download: the bar starts empty
  // The bar was full a moment ago. One frame later it must be empty, so a new download resets the
  // fill instead of easing it back.
  DownloadAt(0.0);
  Step();
  EXPECT_EQ(FilledPixels(Snap()), 0);
  DownloadAt(0.9);
  Step();
  const int width = presenter->Layout().bar->width;
  const int oneFrame = FilledPixels(Snap());
  EXPECT_GT(oneFrame, 0);
  // At least 10 pixels short of the target, so that a fill which jumped there at once fails: on a
  // bar 600 wide the target is 540 and the fill must stay below 530.
  EXPECT_LT(oneFrame, 0.9 * width - 10);
}

TEST_F(WindowScreens, a_click_presses_the_button_drawn_under_it_and_nothing_elsewhere) {
  struct Case {
    const char* what;
    std::optional<window::Rgba> face;  // the button clicked, found in the picture by its colour
    bool confirms;
    bool quits;
  };
  const Case cases[] = {{"OK", window::palette::kOkFace, true, false},
                        {"Cancel", window::palette::kCancelFace, false, true},
                        {"the box beside the buttons", std::nullopt, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.Application() = engine::App{};
    confirmed = 0;
    Ask(LoadTipState::DownLoadTip);
    const Picture picture = Snap();
    ASSERT_TRUE(presenter->Layout().dialog);
    // Eight pixels in from the dialog's top left corner, inside the box but on neither button. The
    // rows with a face colour replace this point.
    int x = presenter->Layout().dialog->x + 8, y = presenter->Layout().dialog->y + 8;
    if (c.face) {
      // The button is found in the picture and not in the layout, so the test fails if buttons are
      // drawn in one place and pressed in another.
      const auto area = picture.Find(RgbOf(*c.face));
      ASSERT_TRUE(area) << "the button is not in the picture";
      // Enough pixels to be a button's face and not a few stray ones of the same colour.
      EXPECT_GT(area->pixels, 1000);
      x = area->CentreX();
      y = area->CentreY();
    }
    Click(x, y);
    EXPECT_EQ(confirmed, c.confirms ? 1 : 0);
    EXPECT_EQ(engine.Application().QuitRequested(), c.quits);
    EXPECT_EQ(DialogShown(), !c.confirms);  // a quit leaves the dialog as it was
    // Cancel and the click beside the buttons leave the dialog open, so it is closed here before
    // the next row.
    dialog->Close();
    Step();
  }
}

TEST_F(WindowScreens, keys_move_the_focus_press_buttons_and_quit) {
  struct Case {
    const char* what;
    // No value means that the keys are sent with no dialog open.
    std::optional<LoadTipState> tip;
    std::vector<SDL_Keycode> keys;
    bool confirms;
    bool quits;
  };
  const Case cases[] = {
      {"Enter presses OK", LoadTipState::DownLoadTip, {SDLK_RETURN}, true, false},
      {"Tab then Enter presses cancel", LoadTipState::DownLoadTip, {SDLK_TAB, SDLK_RETURN}, false, true},
      {"right and left come back to OK", LoadTipState::DownLoadTip, {SDLK_RIGHT, SDLK_LEFT, SDLK_SPACE}, true, false},
      {"Escape in a dialog without cancel does nothing", LoadTipState::CheckUpdateError, {SDLK_ESCAPE}, false, false},
      {"Escape without a dialog quits", std::nullopt, {SDLK_ESCAPE}, false, true},
      {"q quits with a dialog open", LoadTipState::DownLoadTip, {SDLK_q}, false, true},
      {"q quits without one", std::nullopt, {SDLK_q}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.Application() = engine::App{};
    confirmed = 0;
    // The row with CheckUpdateError leaves its dialog open, and the next one needs Escape to find
    // none.
    dialog->Close();
    Step();
    // A new tip starts with the focus on OK, even though the Tab row left it on cancel. Right,
    // left and Space therefore end on OK.
    if (c.tip) Ask(*c.tip);
    for (const SDL_Keycode key : c.keys) Key(key);
    EXPECT_EQ(confirmed, c.confirms ? 1 : 0);
    EXPECT_EQ(engine.Application().QuitRequested(), c.quits);
  }
}

TEST_F(WindowScreens, closing_the_window_quits) {
  SDL_Event event{};
  // SDL's request to end the whole application, which it also sends when the last window is
  // closed; it carries no window id.
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  Step();
  EXPECT_TRUE(engine.Application().QuitRequested());
}

TEST_F(WindowScreens, the_layout_follows_a_resize) {
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  Ask(LoadTipState::DownLoadTip);
  // Copied as a number before the resize, since the layout is worked out anew for the new size.
  const int wideBar = presenter->Layout().bar->width;
  presenter->Resize(640, 480);
  // The display carries out a resize in its own time, so frames are stepped until the presenter
  // reports the new size. The Step after that draws a whole frame at this size before the picture
  // is taken.
  StepUntil([&] { return presenter->Width() == 640 && presenter->Height() == 480; });
  Step();
  const Picture picture = Snap();
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
  EXPECT_EQ(engine.Gui().screen.width, 640);
  EXPECT_EQ(engine.Gui().screen.height, 480);
  ASSERT_TRUE(presenter->Layout().dialog);
  const window::Box box = *presenter->Layout().dialog;
  // Equal margins make twice the left edge plus the width equal the window's width: a box 400 wide
  // at x 120 gives 240 + 400 = 640. The tolerance of 2 on the doubled value allows an offset of
  // one pixel.
  EXPECT_NEAR(box.x * 2 + box.width, 640, 2);  // centred
  EXPECT_NEAR(box.y * 2 + box.height, 480, 2);
  EXPECT_LT(presenter->Layout().bar->width, wideBar);
  // The buttons are where they are drawn at the new size too.
  const auto ok = picture.Find(RgbOf(window::palette::kOkFace));
  ASSERT_TRUE(ok);
  // Clicks where the new picture shows OK; a press area left at the old size's position would miss
  // it.
  Click(ok->CentreX(), ok->CentreY());
  EXPECT_EQ(confirmed, 1);
}

// Draws an immediate-mode label in every GUI pass, as the frame-rate overlay does.
class LabelMaker : public engine::Component {
 public:
  void OnGui() override {
    engine::GuiStyle style;
    style.fontSize = 50;
    style.fontStyle = engine::FontStyle::BoldAndItalic;
    // Moves the text in by 10 on every side, so it starts near (10, 370) for the rectangle at (0,
    // 360). The test counts pixels from there.
    style.border = {10, 10, 10, 10};
    engine::Engine::Instance().Gui().Label({0, 360, 200, 200}, "FPS:15", style);
  }
};

TEST_F(WindowScreens, immediate_mode_labels_are_drawn_from_their_rectangle_on_one_line) {
  const Rgb text = RgbOf(window::palette::kText);
  Step();
  // The area holds no text-coloured pixels before the overlay exists, so those found later come
  // from the label.
  EXPECT_EQ(Snap().Count(text, 0, 360, 200, 560, 40), 0);
  engine::Entity& overlay = engine.CreateEntity("Overlay");
  overlay.AddComponent<LabelMaker>();
  Step();
  const Picture picture = Snap();
  EXPECT_GT(picture.Count(text, 10, 370, 190, 440, 40), 200);  // the first line, inside its border
  EXPECT_EQ(picture.Count(text, 0, 440, 200, 560, 40), 0);     // one line: not wrapped
  // Counted from x 300 although the rectangle ends at 200, which leaves room for a line that runs
  // somewhat past its edge.
  EXPECT_EQ(picture.Count(text, 300, 360, 640, 560, 40), 0);   // nothing far beyond the rectangle
}

}  // namespace
