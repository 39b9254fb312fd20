/*
 * Loads a small scene with the developer panel and the frame rate overlay, then drives both
 * through the engine's widgets and simulated frame times. The panel tests type a version, pick a
 * platform and click the button, and read the result from the shared GameConfig. The overlay tests
 * step frames of chosen lengths and read the label that the GUI pass produced.
 */
#include <gtest/gtest.h>

#include "shell/common/GameConfig.h"
#include "shell/ui/StartTest.h"
#include "support/EngineFixture.h"

namespace {

// StartTest finds its widgets by these paths, so they must match the names of the children. Fps is
// an entity of its own, outside the panel that gets hidden or unloaded.
constexpr const char* kPanelScene = R"({"entities":[
  {"name":"Panel","components":[{"type":"StartTest","inputFieldUrl":"Panel/Url","inputFieldVersion":"Panel/Version",
                                 "dropdownPlatform":"Panel/Platform","btnStart":"Panel/Start"}],
   "children":[{"name":"Url","components":[{"type":"InputField"}]},
               {"name":"Version","components":[{"type":"InputField"}]},
               {"name":"Platform","components":[{"type":"Dropdown"}]},
               {"name":"Start","components":[{"type":"Button"}]}]},
  {"name":"Fps","components":[{"type":"FPSOnGUIText"}]}
]})";

class DeveloperPanel : public testing_support::EngineFixture {
 protected:
  // The types must be registered before the load, since the scene text names StartTest and
  // FPSOnGUIText.
  DeveloperPanel() {
    RegisterDeveloperPanelTypes(engine.Types());
    engine.LoadSceneFromText("Launcher", kPanelScene, engine::SceneMode::Single, "panel.json");
    Step();
  }
  // Picks the label by its prefix. With none present, "(none)" makes the failed comparison
  // readable.
  std::string ShownRate() {
    for (const auto& label : engine.Gui().Labels())
      if (label.text.rfind("FPS:", 0) == 0) return label.text;
    return "(none)";
  }
};

TEST_F(DeveloperPanel, start_takes_version_and_platform_runs_the_action_and_hides_the_panel) {
  auto* panel = engine.Find("Panel")->GetComponent<StartTest>();
  bool started = false;
  panel->Init([&] { started = true; });
  EXPECT_EQ(engine.Find("Panel/Url")->GetComponent<engine::InputField>()->text, GameConfig::self().url);
  EXPECT_EQ(GameConfig::self().ResVersionNum, "0.2.0.1");
  engine.Find("Panel/Version")->GetComponent<engine::InputField>()->SetText("1.4.0");
  // Index 1 of the dropdown is the entry that ends up in PlatForm as "IPhonePlayer".
  engine.Find("Panel/Platform")->GetComponent<engine::Dropdown>()->SetValue(1);
  engine.Find("Panel/Start")->GetComponent<engine::Button>()->Click();
  EXPECT_TRUE(started);
  EXPECT_EQ(GameConfig::self().ResVersionNum, "1.4.0");
  EXPECT_EQ(GameConfig::self().PlatForm, "IPhonePlayer");
  EXPECT_EQ(engine.Find("Panel"), nullptr);
}

// Ten frames of 10 ms make 0.1 s, well inside the one-second interval, so the label still shows
// its starting value and not 100.
TEST_F(DeveloperPanel, rate_is_fifteen_before_the_first_interval_ends) {
  Step(10, 0.01);
  EXPECT_EQ(ShownRate(), "FPS:15");
}

TEST_F(DeveloperPanel, rate_is_the_mean_of_per_frame_rates_not_frames_over_time) {
  // Each pair contributes rates of 100 and 33.3, whose mean is 66.7. Dividing the 100 frames by
  // their 2 s would give 50 instead.
  for (int i = 0; i < 50; ++i) {  // 50 pairs of 10 ms and 30 ms frames: one second
    Step(1, 0.01);
    Step(1, 0.03);
  }
  Step(1, 0.01);
  EXPECT_EQ(ShownRate(), "FPS:66");  // mean of 100 and 33.3, not 50
  const auto& label = engine.Gui().Labels().front();
  EXPECT_EQ(label.rect.y, static_cast<float>(engine.Gui().screen.height / 2));
  EXPECT_EQ(label.style.fontSize, 50);
}

// The new scene is empty and replaces the old one, so an Fps entity found afterwards can only be
// the one from the first scene.
TEST_F(DeveloperPanel, rate_overlay_survives_scene_changes) {
  engine.LoadSceneFromText("Main", R"({"entities":[]})", engine::SceneMode::Single, "main.json");
  Step();
  EXPECT_NE(engine.Find("Fps"), nullptr);
  EXPECT_EQ(engine.Find("Panel"), nullptr);
}

}  // namespace
