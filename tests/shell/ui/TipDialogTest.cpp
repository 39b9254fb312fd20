/*
 * Drives the tip dialog in an engine that loads a small JSON scene, and checks which buttons a tip
 * state shows, what OK and Cancel do, and which texts are replaced. The fixture keeps a pointer to
 * the dialog component and records four bus events in order of arrival. A test then calls
 * Instantiate, usually steps a frame, clicks buttons found by path, and compares the recorded
 * events and the application's quit flag. The toggle that colours its label shares the scene. The
 * last test makes its own engines, since it checks that host options last no longer than the
 * engine that brought them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/HostOptions.h"
#include "shell/ui/GameDualTipUI.h"
#include "support/BusListeners.h"
#include "support/EngineFixture.h"

namespace {

// The component's fields name its widgets by path from the scene root. Tip starts inactive, so a
// test sees it only after Instantiate, and the "old" texts show whether a tip replaced them. The
// toggle's label carries both a Text and an Image, as both are coloured.
constexpr const char* kDialogScene = R"({"entities":[
  {"name":"Tip","active":false,
   "components":[{"type":"GameDualTipUI","title":"Tip/Title","details":"Tip/Details","blankButton":"Tip/Blank",
                  "closeButton":"Tip/Close","confirmButton":"Tip/Ok","cancelButton":"Tip/Cancel"}],
   "children":[{"name":"Title","components":[{"type":"Text","text":"old title"}]},
               {"name":"Details","components":[{"type":"Text","text":"old message"}]},
               {"name":"Blank","components":[{"type":"Button"}]},
               {"name":"Close","components":[{"type":"Button"}]},
               {"name":"Ok","components":[{"type":"Button"}]},
               {"name":"Cancel","components":[{"type":"Button"}]}]},
  {"name":"Toggle","components":[{"type":"ToggleExtend","_label":"Toggle/Label"}],
   "children":[{"name":"Label","components":[{"type":"Text"},{"type":"Image"}]}]}
]})";

class TipDialog : public testing_support::EngineFixture {
 protected:
  TipDialog() {
    RegisterTipDialogTypes(engine.Types());
    engine.LoadSceneFromText("Launcher", kDialogScene, engine::SceneMode::Single, "dialog.json");
    // Find gives null for an inactive entity, which the tests use to tell whether something is
    // shown. Tip is still inactive here, so it is looked for among the scene's roots.
    for (const auto& root : engine.ActiveScene()->roots())
      if (root->name() == "Tip") dialog = root->GetComponent<GameDualTipUI>();
    for (const char* name : {"ResetCheckUpdate", "ResetStartDownAB", "DownLoadAssetByConfim", "ToStoreUpdate"}) {
      // The handler keeps its own copy of the name, so it can record which of the four events
      // arrived long after the loop has ended.
      std::string eventName = name;
      listeners.Add(eventName, EventHandlerFunction([this, eventName] { events.push_back(eventName); }));
    }
  }

  // For a button that is shown: Find's result is dereferenced without a check, so a hidden button
  // or a wrong name must not get here.
  engine::Button& Button(const char* name) { return *engine.Find(std::string("Tip/") + name)->GetComponent<engine::Button>(); }
  bool Shown(const char* name) { return engine::Engine::Instance().Find(std::string("Tip/") + name) != nullptr; }

  GameDualTipUI* dialog = nullptr;
  std::vector<std::string> events;
  // Declared after `events`, which its handlers append to, so it is destroyed before that vector.
  testing_support::BusListeners listeners;
};

TEST_F(TipDialog, each_state_shows_its_buttons_and_ok_does_its_action) {
  struct Case {
    LoadTipState state;
    bool cancelShown;
    const char* okEvent;  // nullptr: OK quits
    // Whether Tip can still be found after OK. The rows that quit keep it open, and so does
    // NeedUpdate, whose event may be wanted again.
    bool staysOpen;
  };
  const Case cases[] = {
      {LoadTipState::ConnectionTimeout, false, nullptr, true},
      {LoadTipState::InitFail, false, nullptr, true},
      {LoadTipState::LoginTimeout, false, nullptr, true},
      {LoadTipState::RsaTimeout, false, nullptr, true},
      {LoadTipState::DesTimeout, false, nullptr, true},
      {LoadTipState::NeedMemery, true, nullptr, true},
      {LoadTipState::StopServer, true, nullptr, true},
      {LoadTipState::SdkVersion, true, nullptr, true},
      {LoadTipState::CheckUpdateError, false, "ResetCheckUpdate", false},
      {LoadTipState::DownLoadError, false, "ResetStartDownAB", false},
      {LoadTipState::DownLoadTip, true, "DownLoadAssetByConfim", false},
      {LoadTipState::NeedUpdate, false, "ToStoreUpdate", true},
      {LoadTipState::IPhoneDeviceTooLow, false, nullptr, true},
  };
  ASSERT_NE(dialog, nullptr);
  for (const auto& c : cases) {
    const std::string label(core::EnumName(c.state));
    // A quit request from the row before would otherwise still be set and fail the rows that
    // expect none.
    engine.Application() = engine::App{};
    events.clear();
    // A dialog left open by the row before is reused without closing it, so Instantiate must also
    // hide what no longer applies: SdkVersion shows Cancel, and CheckUpdateError right after it
    // must not.
    dialog->Instantiate("Tips", "message", c.state);
    Step();
    EXPECT_TRUE(Shown("Ok")) << label;
    EXPECT_EQ(Shown("Cancel"), c.cancelShown) << label;
    EXPECT_FALSE(Shown("Close")) << label;
    EXPECT_TRUE(Button("Ok").Click()) << label;
    if (c.okEvent) {
      EXPECT_EQ(events, std::vector<std::string>{c.okEvent}) << label;
      EXPECT_FALSE(engine.Application().QuitRequested()) << label;
    } else {
      EXPECT_TRUE(events.empty()) << label;
      EXPECT_TRUE(engine.Application().QuitRequested()) << label;
    }
    EXPECT_EQ(engine.Find("Tip") != nullptr, c.staysOpen) << label;
  }
}

TEST_F(TipDialog, cancel_quits_and_store_tip_answers_every_ok_press) {
  dialog->Instantiate("Tips", "update", LoadTipState::NeedUpdate);
  Step();
  Button("Ok").Click();
  // The tip is still open after the first press, and the second press must send the event again.
  Button("Ok").Click();
  EXPECT_EQ(events, (std::vector<std::string>{"ToStoreUpdate", "ToStoreUpdate"}));
  dialog->Instantiate("Tips", "size", LoadTipState::DownLoadTip);
  Step();
  EXPECT_TRUE(Button("Cancel").Click());
  EXPECT_TRUE(engine.Application().QuitRequested());
}

TEST_F(TipDialog, missing_texts_keep_what_the_widgets_had_and_unknown_state_shows_no_buttons) {
  // A value the dialog has no buttons for. It still opens, as Find reaches its title below, but
  // offers neither OK nor Cancel.
  dialog->Instantiate(std::nullopt, std::nullopt, static_cast<LoadTipState>(13));
  Step();
  EXPECT_EQ(engine.Find("Tip/Title")->GetComponent<engine::Text>()->text, "old title");
  EXPECT_EQ(engine.Find("Tip/Details")->GetComponent<engine::Text>()->text, "old message");
  EXPECT_FALSE(Shown("Ok"));
  EXPECT_FALSE(Shown("Cancel"));
  // No Step is needed before the checks: Instantiate sets the texts at once, and a missing details
  // text again leaves the old message.
  dialog->Instantiate("", std::nullopt, LoadTipState::InitFail);
  EXPECT_EQ(engine.Find("Tip/Title")->GetComponent<engine::Text>()->text, "");
  EXPECT_EQ(engine.Find("Tip/Details")->GetComponent<engine::Text>()->text, "old message");
}

TEST_F(TipDialog, dialog_pressed_before_its_first_frame_still_answers) {
  // Instantiate alone has to make the button visible and able to answer, without waiting for a
  // frame.
  dialog->Instantiate("Tips", "size", LoadTipState::DownLoadTip);
  EXPECT_TRUE(Button("Ok").Click());  // same frame: no OnStart yet
  EXPECT_EQ(events, std::vector<std::string>{"DownLoadAssetByConfim"});
}

TEST_F(TipDialog, toggle_colours_its_label_and_a_toggle_without_label_changes_nothing) {
  auto* toggle = engine.Find("Toggle")->GetComponent<ToggleExtend>();
  auto* text = engine.Find("Toggle/Label")->GetComponent<engine::Text>();
  auto* image = engine.Find("Toggle/Label")->GetComponent<engine::Image>();
  toggle->SetIsOn(true);
  EXPECT_EQ(text->color, (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(image->color, (engine::Color{1, 1, 1, 1}));
  toggle->SetIsOn(false);
  EXPECT_EQ(text->color, (engine::Color{0.5f, 0.5f, 0.5f, 1}));
  // The text is grey from the switch to off. With no label, switching on must leave it at 0.5
  // instead of turning it white.
  toggle->_label = nullptr;
  toggle->SetIsOn(true);
  EXPECT_EQ(text->color, (engine::Color{0.5f, 0.5f, 0.5f, 1}));
}

}  // namespace

// The tip observer and the built-in root come with the engine that a host made, and go with it:
// the next engine (another run, the next test) starts without them.
TEST(TipDialogHost, tips_shown_reach_the_host_options_of_their_engine_only) {
  std::vector<std::string> told;
  const auto showTip = [](engine::Engine& engine) {
    RegisterTipDialogTypes(engine.Types());
    engine.LoadSceneFromText("Launcher", kDialogScene, engine::SceneMode::Single, "dialog.json");
    GameDualTipUI* dialog = nullptr;
    for (const auto& root : engine.ActiveScene()->roots())
      if (root->name() == "Tip") dialog = root->GetComponent<GameDualTipUI>();
    // ASSERT_NE returns from this lambda alone, not from the test; the comparison of `told` after
    // the call would then fail as well.
    ASSERT_NE(dialog, nullptr);
    dialog->Instantiate("Tips", "message", LoadTipState::NeedMemery);
  };
  {
    engine::EngineOptions options;
    options.clock = std::make_shared<engine::ManualClock>();
    // Notes the state's name and its number of buttons: NeedMemery shows OK and Cancel, which
    // gives "NeedMemery:2". `told` is captured by reference and outlives the hosted engine.
    options.host = HostOptions{.builtinRoot = "/somewhere/DefaultPackage", .tipShown = [&](GameDualTipUI& dialog) {
                                 told.push_back(std::string(core::EnumName(dialog.loadState)) + ":" +
                                                std::to_string(dialog.ShownButtons().size()));
                               }};
    engine::Engine hosted(std::move(options));
    EXPECT_EQ(CurrentHostOptions().builtinRoot, "/somewhere/DefaultPackage");
    showTip(hosted);
    // Checked without a Step, so the observer must be called during Instantiate itself.
    EXPECT_EQ(told, std::vector<std::string>{"NeedMemery:2"});
  }
  EXPECT_TRUE(CurrentHostOptions().builtinRoot.empty());
  engine::EngineOptions bare;
  bare.clock = std::make_shared<engine::ManualClock>();
  engine::Engine next(std::move(bare));
  EXPECT_FALSE(CurrentHostOptions().tipShown);
  showTip(next);
  // Still the one entry from the hosted engine: the same tip shown in an engine without host
  // options told nobody.
  EXPECT_EQ(told.size(), 1u);
}
