#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/patch/AADownLoadMgr.h"
#include "support/LauncherScreens.h"

namespace {

class LoadingScreen : public uitest::LauncherScreens {
 protected:
  // Goes through the bus as the launcher's own code would. An exception thrown by the screen's
  // listener comes back out of this call, which the test of bad payloads relies on.
  void Dispatch(core::Value payload) { EventMgr::Event().dispatchEvent(EventMId::OnLoadStateChange, std::move(payload)); }
};

TEST_F(LoadingScreen, starts_in_the_none_state_with_everything_hidden_and_the_version_line_cleared) {
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->loadState, LoadState::None);
  EXPECT_EQ(loading->tipstext, "");
  EXPECT_FALSE(Shown("Bar"));
  EXPECT_FALSE(Shown("Art"));
  EXPECT_FALSE(Shown("Waiting"));
  EXPECT_EQ(Widget<engine::Text>("Version").text, "");
  GameConfig::self().ResVersionNum = "1.0.7";
  // Setting ResVersionNum is not enough to show it; the line is filled by this call.
  loading->ShowVersion();
  EXPECT_EQ(Widget<engine::Text>("Version").text, "1.0.7");
}

TEST_F(LoadingScreen, each_state_shows_its_status_text_and_widgets) {
  struct Case {
    core::Value payload;  // a LoadState, its name or its number
    LoadState state;
    const char* text;
    bool waiting, bar, percent;
  };
  // The order of the rows matters because they all run on one screen. Percent becomes visible at
  // DownLoadABStart and stays so, which is why even None expects it further down. A number without
  // an enumerator, 42, is still taken as a state, with no text.
  const Case cases[] = {
      {LoadState::DownConfigStart, LoadState::DownConfigStart, "Fetching the configuration", false, false, false},
      {"ConfigError", LoadState::ConfigError, "Fetching the configuration", true, false, false},
      {3, LoadState::DownLoadConfig, "", false, false, false},
      {"4", LoadState::MemeryAndSdkVersion, "Checking the device", false, false, false},
      {LoadState::NotMemeryAndSdkVersion, LoadState::NotMemeryAndSdkVersion, "Checking the device", false, false, false},
      {LoadState::StopServer, LoadState::StopServer, "", false, false, false},
      {LoadState::DownLoadABStart, LoadState::DownLoadABStart, "Downloading resources", false, true, true},
      {LoadState::DownLoadABFinish, LoadState::DownLoadABFinish, "Downloading resources", false, false, true},
      {LoadState::NotNeedDownLoadAB, LoadState::NotNeedDownLoadAB, "", false, false, true},
      {LoadState::EnterGame, LoadState::EnterGame, "", false, false, true},
      {LoadState::None, LoadState::None, "", false, false, true},
      {std::int64_t{42}, static_cast<LoadState>(42), "", false, false, true},
  };
  for (const auto& c : cases) {
    const std::string label = c.payload.ToString();
    Dispatch(c.payload);
    EXPECT_EQ(loading->loadState, c.state) << label;
    EXPECT_EQ(loading->tipstext, c.text) << label;
    EXPECT_EQ(Shown("Waiting"), c.waiting) << label;
    EXPECT_EQ(Shown("Bar"), c.bar) << label;
    EXPECT_EQ(Shown("Percent"), c.percent) << label;  // shown from state 7 on, never hidden again
    EXPECT_FALSE(Shown("Art")) << label;
  }
  EXPECT_EQ(Widget<engine::Slider>("Bar").value, 1.0f);  // set by DownLoadABFinish, left hidden
}

TEST_F(LoadingScreen, a_payload_that_is_no_load_state_is_an_error_of_the_dispatch_and_keeps_the_state) {
  // Puts the screen in a state with a text of its own, so that a rejected payload which changed
  // anything would be noticed.
  Dispatch(LoadState::MemeryAndSdkVersion);
  EXPECT_THROW(Dispatch("Downloading"), std::invalid_argument);
  EXPECT_THROW(Dispatch(LoadTipState::InitFail), std::invalid_argument);  // an enum of another type
  Dispatch(core::Value());                                                 // no payload: ignored
  EXPECT_EQ(loading->loadState, LoadState::MemeryAndSdkVersion);
  EXPECT_EQ(loading->tipstext, "Checking the device");
}

TEST_F(LoadingScreen, the_dots_cycle_one_step_each_time_more_than_half_a_second_has_passed) {
  loading->ChangeLoadState(LoadState::DownConfigStart);
  std::vector<std::string> lines;
  // Frames of 0.25 s: the timer reaches exactly 0.5 (not above) and steps on the frame after.
  for (int frame = 0; frame < 21; ++frame) {
    Step(1, 0.25);
    if (lines.empty() || lines.back() != Status()) lines.push_back(Status());
  }
  const std::string t = "Fetching the configuration";
  // The text shows at once; the first dot follows.
  EXPECT_EQ(lines, (std::vector<std::string>{t, t + ".", t + "..", t + "...", t + "....", t + ".....", t, t + "."}));
  EXPECT_EQ(loading->temp, 1);
}

TEST_F(LoadingScreen, a_state_without_text_leaves_the_status_line_as_it_was) {
  loading->ChangeLoadState(LoadState::DownConfigStart);
  // Two frames of 0.3 s add up to 0.6 s, just enough for one dot, so these two lines bring the
  // count to two.
  Step(2, 0.3);
  Step(2, 0.3);
  ASSERT_EQ(Status(), "Fetching the configuration..");
  Dispatch(LoadState::NotNeedDownLoadAB);
  // 1.8 s would be time for several steps, but without a text neither the line nor the dot count
  // moves. The next state with a text therefore goes on with the third dot.
  Step(6, 0.3);
  EXPECT_EQ(Status(), "Fetching the configuration..");
  Dispatch(LoadState::MemeryAndSdkVersion);
  Step(2, 0.3);
  EXPECT_EQ(Status(), "Checking the device...");  // the dot count goes on where it was
}

TEST_F(LoadingScreen, hide_hides_the_screen_and_a_destroyed_screen_stops_listening) {
  loading->ChangeLoadState(LoadState::ConfigError);
  loading->Hide();
  EXPECT_EQ(engine.Find("Canvas/Loading"), nullptr);
  // engine.Find passes over hidden objects, so the hidden widget is looked up through the scene.
  // activeSelf shows that Waiting was switched off itself and is not merely under a hidden parent.
  EXPECT_FALSE(engine.ActiveScene()->Find("Canvas/Loading/Waiting")->activeSelf());
  EXPECT_EQ(loading->tipstext, "");
  // The component behind loading goes with this object, so nothing after this line may use the
  // pointer.
  engine.DestroyImmediate(*engine.ActiveScene()->Find("Canvas/Loading"));
  EXPECT_EQ(EventMgr::Event().dataListners().count(EventMId::OnLoadStateChange.key()), 0u);
  Dispatch(LoadState::DownConfigStart);  // nobody listens: nothing happens
}

// [SECTION] The download (progress from the download service's counters)

assets::DownloadUpdateData Counters(std::int64_t current, std::int64_t total) {
  // One download of four is always reported as done, which would be 25%. The tests expect other
  // percentages, so those must come from the bytes.
  assets::DownloadUpdateData data;
  data.totalDownloadCount = 4;
  data.currentDownloadCount = 1;
  data.currentDownloadBytes = current;
  data.totalDownloadBytes = total;
  return data;
}

TEST_F(LoadingScreen, the_download_shows_percentage_bar_and_mib_and_the_percentage_stays_after_it) {
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  // Entering the state only empties the percentage; the figures are written by the next frame.
  EXPECT_EQ(Widget<engine::Text>("Percent").text, "");
  Step();
  EXPECT_EQ(Widget<engine::Text>("Percent").text, "0.00%");  // no progress yet
  EXPECT_EQ(loading->tipstext, "Downloading resources 0.00MB/0.00MB");
  // 3,670,016 bytes are 3.5 times 1,048,576 and 10,485,760 are 10 times, so the texts read 3.50MB
  // and 10.00MB and the share is 0.35.
  AADownLoadMgr::Instance().GetDownLoadProgress(Counters(3'670'016, 10'485'760));
  Step();
  EXPECT_EQ(Widget<engine::Text>("Percent").text, "35.00%");
  EXPECT_EQ(loading->tipstext, "Downloading resources 3.50MB/10.00MB");
  EXPECT_EQ(Widget<engine::Slider>("Bar").value, 0.35f);
  EXPECT_TRUE(Shown("Bar"));
  Dispatch(LoadState::DownLoadABFinish);
  Step();
  EXPECT_EQ(Widget<engine::Text>("Percent").text, "35.00%");
  EXPECT_EQ(loading->tipstext, "Downloading resources");
  EXPECT_EQ(Widget<engine::Slider>("Bar").value, 1.0f);
  EXPECT_FALSE(Shown("Bar"));
}

TEST_F(LoadingScreen, the_download_line_is_current_every_frame_and_the_speed_line_shows_speed_and_time_left) {
  // Reported before the state starts, so the first frame already has a starting point of 0 bytes.
  // One reading gives no speed yet, hence the "Measuring" text.
  AADownLoadMgr::Instance().GetDownLoadProgress(Counters(0, 10'485'760));
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  Step();
  EXPECT_TRUE(Shown("Speed"));
  EXPECT_EQ(Widget<engine::Text>("Speed").text, "Measuring the speed");
  // 1 MiB every tenth of a second: the status line follows every frame, not only on a dot step.
  for (int frame = 1; frame <= 6; ++frame) {
    AADownLoadMgr::Instance().GetDownLoadProgress(Counters(frame * 1'048'576, 10'485'760));
    Step(1, 0.1);
    // Only the beginning is compared, because dots may follow the figures.
    EXPECT_EQ(Status().rfind("Downloading resources " + std::to_string(frame) + ".00MB/10.00MB", 0), 0u) << Status();
  }
  // The 0.4 s that remain are shown as 0:01, so the time left is rounded up to a whole second.
  EXPECT_EQ(Widget<engine::Text>("Speed").text, "10.00MB/s, 0:01 left");  // 4 MiB left at 10 MiB/s
  Dispatch(LoadState::DownLoadABFinish);
  Step();
  EXPECT_FALSE(Shown("Speed"));
}

TEST_F(LoadingScreen, a_review_server_on_an_iphone_shows_the_percentage_without_the_bar) {
  // The bar is hidden only when this flag and the iPhone platform come together; the second half
  // of the test keeps the flag and changes the platform.
  GameConfig::self().IsAuditServer = true;
  engine.Application().platform = "IPhonePlayer";
  AADownLoadMgr::Instance().GetDownLoadProgress(Counters(52'428'800, 104'857'600));
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  Step();
  EXPECT_TRUE(Shown("Percent"));
  EXPECT_EQ(Widget<engine::Text>("Percent").text, "50.00%");
  EXPECT_FALSE(Shown("Bar"));
  engine.Application().platform = "Android";  // a review server alone does not hide it
  // The state is entered a second time because the bar's visibility is decided on entry. It shows
  // at once, without a frame in between.
  loading->ChangeLoadState(LoadState::DownLoadABStart);
  EXPECT_TRUE(Shown("Bar"));
}

}  // namespace
