/*
 * Builds entities from JSON text and checks the result, then covers named messages, single
 * instances and the reset of static state. The fixture registers Panel's type, field and message
 * names with the engine, and the scene texts and messages refer to it by those names alone.
 * Loading makes the entities, sets their fields, resolves path references and then calls OnCreate,
 * so registration has to come before any load.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/engine/Singleton.h"
#include "platform/engine/StaticState.h"
#include "platform/engine/Widgets.h"
#include "support/EngineFixture.h"

namespace {

enum class Mode : std::int32_t { Off = 0, On = 1 };

}  // namespace

// A specialisation has to stand in the template's own namespace, so the unnamed one is closed
// around it. It must also come before the code that registers the mode field. The names are the
// spellings a scene text uses, as in "mode": "On".
template <>
struct core::EnumTable<Mode> {
  static constexpr std::string_view typeName = "Mode";
  static constexpr std::array<core::EnumEntry<Mode>, 2> entries{{{Mode::Off, "Off"}, {Mode::On, "On"}}};
};

namespace {

// File-level because the engine, not the test, creates the panels; the fixture's constructor sets
// it back to 0 for each test.
int createdWithSlider = 0;

// Has one field of each kind the loader is tested with: number, text, enum, reference to a
// component, reference to an entity, and list. lastMessage is left unregistered, so a scene text
// cannot set it.
class Panel : public engine::Component {
 public:
  int count = 0;
  std::string title;
  Mode mode = Mode::Off;
  engine::Ref<engine::Slider> bar;
  engine::Ref<engine::Entity> target;
  std::vector<std::string> notes;
  std::string lastMessage;

  void OnCreate() override {
    if (bar) ++createdWithSlider;  // references are resolved before OnCreate
  }
  void Receive(const std::string& text) { lastMessage = text; }
};

class Manager : public engine::MonoSingleton<Manager> {};

struct Counter : engine::Singleton<Counter> {
  int value = 0;
};

class Scenes : public testing_support::EngineFixture {
 protected:
  Scenes() {
    createdWithSlider = 0;
    // The strings are the keys that scene texts and messages use; renaming a member leaves them
    // valid, while changing a string breaks the texts below.
    engine.Types()
        .Register<Panel>("Panel")
        .Field("count", &Panel::count)
        .Field("title", &Panel::title)
        .Field("mode", &Panel::mode)
        .Field("bar", &Panel::bar)
        .Field("target", &Panel::target)
        .Field("notes", &Panel::notes)
        .Message("Receive", &Panel::Receive);
  }
};

// "bar" gives an entity's path although the field refers to a Slider, so the loader must pick that
// component on the entity. "Hidden" is listed after the Panel that points to it, so references can
// be resolved only once the whole tree exists.
constexpr const char* kLauncherScene = R"({
  "entities": [
    { "name": "Canvas", "children": [
        { "name": "Bar", "components": [ { "type": "Slider", "value": 0.25 } ] },
        { "name": "Panel", "components": [
            { "type": "Panel", "count": 3, "title": "Hello", "mode": "On", "bar": "Canvas/Bar",
              "target": "Canvas/Hidden", "notes": ["a", "b"] } ] },
        { "name": "Hidden", "active": false }
    ] }
  ]
})";

TEST_F(Scenes, scene_file_sets_fields_and_resolves_references_before_creation) {
  engine::Scene* scene = engine.LoadSceneFromText("Launcher", kLauncherScene, engine::SceneMode::Single, "launcher.json");
  ASSERT_NE(scene, nullptr);
  auto* panel = scene->Find("Canvas/Panel")->GetComponent<Panel>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->count, 3);
  EXPECT_EQ(panel->title, "Hello");
  EXPECT_EQ(panel->mode, Mode::On);
  EXPECT_EQ(panel->notes, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(panel->bar);
  EXPECT_FLOAT_EQ(panel->bar->value, 0.25f);
  EXPECT_EQ(panel->target.get(), scene->Find("Canvas/Hidden"));
  // Exactly one panel was created, and its slider reference was already set when OnCreate ran.
  EXPECT_EQ(createdWithSlider, 1);
}

TEST_F(Scenes, each_bad_entry_is_one_log_line_naming_file_and_entry_and_the_rest_loads) {
  struct Case {
    const char* text;
    const char* expectedFragment;
  };
  // Where a Panel has a bad field, "title" follows it, so finding "ok" later proves that loading
  // went on past the error.
  const Case cases[] = {
      {"not json", "bad.json: not a JSON document"},
      {R"({"entities":[{"name":"A","components":[{"type":"Nope"}]},{"name":"B"}]})",
       "bad.json: entity 'A': unknown component type \"Nope\""},
      {R"({"entities":[{"name":"A","components":[{"type":"Panel","count":"three","title":"ok"}]}]})",
       "bad.json: entity 'A', component 'Panel', field \"count\": expected an integer"},
      {R"({"entities":[{"name":"A","components":[{"type":"Panel","bar":"A/Missing","title":"ok"}]}]})",
       "bad.json: entity 'A', component 'Panel', field \"bar\": no entity at path 'A/Missing'"},
      {R"({"entities":[{"name":"A","components":[{"type":"Panel","colour":1,"title":"ok"}]}]})",
       "bad.json: entity 'A', component 'Panel': unknown field \"colour\""},
  };
  for (const auto& c : cases) {
    engine::ScopedLogCapture log;
    engine::Scene* scene = engine.LoadSceneFromText("Bad", c.text, engine::SceneMode::Additive, "bad.json");
    // Exactly one line: a single fault must not set off further messages.
    ASSERT_EQ(log.Lines().size(), 1u) << c.text;
    EXPECT_NE(log.Lines()[0].text.find(c.expectedFragment), std::string::npos) << log.Lines()[0].text;
    // Text that is not JSON may give no scene, and an unknown component type leaves A without a
    // Panel, so the title is checked only where both exist.
    if (engine::Entity* a = scene ? scene->Find("A") : nullptr) {
      if (auto* panel = a->GetComponent<Panel>()) {
        EXPECT_EQ(panel->title, "ok") << c.text;
      }
    }
  }
}

using engine::Entity;

TEST_F(Scenes, single_load_replaces_scenes_but_keeps_survivors_and_additive_keeps_all) {
  engine.LoadSceneFromText("First", R"({"entities":[{"name":"Old"},{"name":"Keeper"}]})", engine::SceneMode::Single, "first");
  // Must come before the next Single load, which would otherwise remove Keeper along with Old.
  engine.MarkSurviveSceneChange(*engine.Find("Keeper"));
  engine.LoadSceneFromText("Extra", R"({"entities":[{"name":"Side"}]})", engine::SceneMode::Additive, "extra");
  EXPECT_NE(engine.Find("Side"), nullptr);
  // An additive load leaves the active scene as it was.
  EXPECT_EQ(engine.ActiveScene()->name(), "First");

  std::vector<std::string> loaded;
  // Added after the first two loads, so only "Main" is reported.
  engine.AddSceneLoadedObserver([&](const std::string& name, engine::SceneMode mode) {
    loaded.push_back(name + ":" + std::string(engine::SceneModeName(mode)));
  });
  engine.LoadSceneFromText("Main", R"({"entities":[{"name":"New"}]})", engine::SceneMode::Single, "main");
  Step();
  EXPECT_EQ(engine.Find("Old"), nullptr);
  EXPECT_EQ(engine.Find("Side"), nullptr);
  EXPECT_NE(engine.Find("Keeper"), nullptr);
  EXPECT_NE(engine.Find("New"), nullptr);
  EXPECT_EQ(engine.ActiveScene()->name(), "Main");
  EXPECT_EQ(loaded, std::vector<std::string>{"Main:single"});
}

TEST_F(Scenes, instantiate_copies_deeply_with_same_name_and_remaps_inner_references) {
  // Reference paths start at the template's own root, "Card", as it has no scene to be looked up
  // in.
  auto templ = engine.BuildTemplate(R"({"name":"Card","components":[{"type":"Panel","count":7,"bar":"Card/Bar","target":"Card"}],
      "children":[{"name":"Bar","components":[{"type":"Slider","value":0.5}]}]})", "card.json");
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(templ->scene(), nullptr);
  Entity& a = engine::Instantiate(*templ);
  Entity& b = engine::Instantiate(*templ);
  EXPECT_EQ(a.name(), "Card");
  auto* pa = a.GetComponent<Panel>();
  auto* pb = b.GetComponent<Panel>();
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(pa->count, 7);
  // Each copy refers to its own Bar, neither the template's nor the other copy's.
  EXPECT_EQ(pa->bar.get(), a.FindChild("Bar")->GetComponent<engine::Slider>());
  EXPECT_EQ(pb->bar.get(), b.FindChild("Bar")->GetComponent<engine::Slider>());
  EXPECT_EQ(pa->target.get(), &a);
  // Written through one copy's reference and then read through the other's, which must still show
  // the template's 0.5.
  pa->bar->value = 0.9f;
  EXPECT_FLOAT_EQ(pb->bar->value, 0.5f);
}

TEST_F(Scenes, message_reaches_the_named_active_object_on_a_later_frame) {
  engine.LoadSceneFromText("S", R"({"entities":[{"name":"Receiver","components":[{"type":"Panel"}]}]})",
                           engine::SceneMode::Single, "s");
  auto* panel = engine.Find("Receiver")->GetComponent<Panel>();
  // Only queued here: the text is still empty on the next line and arrives whole, commas included,
  // after a frame.
  engine::SendMessage("Receiver", "Receive", "7,1,2");
  EXPECT_EQ(panel->lastMessage, "");
  Step();
  EXPECT_EQ(panel->lastMessage, "7,1,2");

  // Opened before the sends, so a warning is caught whether it is logged on sending or on
  // delivery.
  engine::ScopedLogCapture log;
  engine::SendMessage("Nobody", "Receive", "x");
  engine::SendMessage("Receiver", "Unknown", "x");
  Step();
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "no active object"), 1u);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "no receiver"), 1u);
}

TEST_F(Scenes, mono_singleton_registers_the_first_and_empties_when_it_goes) {
  auto& first = engine.CreateEntity("M1").AddComponent<Manager>();
  auto& second = engine.CreateEntity("M2").AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance(), &first);
  // Works without a frame, unlike Destroy; first must not be used after it.
  engine::DestroyImmediate(first.entity());
  EXPECT_EQ(Manager::Instance(), nullptr);  // the second stays unregistered
  // The remaining component does not move up by itself; it has to be registered explicitly.
  second.RegisterInstance();
  EXPECT_EQ(Manager::Instance(), &second);
}

TEST_F(Scenes, singleton_is_created_once_on_first_access) {
  Counter::Instance().value = 5;
  EXPECT_EQ(&Counter::Instance(), &Counter::Instance());
  EXPECT_EQ(Counter::Instance().value, 5);
}

// At file level so that a reset still registered after the test does not write to a local that is
// gone.
std::vector<std::string> resets;  // the order in which the resets below ran

TEST(StaticState, a_reset_releases_single_instances_and_runs_the_newest_registration_first) {
  resets.clear();
  engine::RegisterStaticReset([] { resets.push_back("older"); });
  // Differs from a new instance's 0, so an instance that survived the reset would be noticed.
  Counter::Instance().value = 5;
  engine::RegisterStaticReset([] { resets.push_back("newer"); });
  engine::ResetStaticState();
  EXPECT_EQ(Counter::Instance().value, 0);  // a fresh instance on the next access
  ASSERT_GE(resets.size(), 2u);
  EXPECT_EQ(resets[0], "newer");
  EXPECT_EQ(resets[1], "older");
}

}  // namespace
