/*
 * Drives an engine frame by frame and checks when components are created, started, updated and
 * destroyed. Recorder components append each step to one shared list, which the tests compare with
 * the expected order. The fixture empties that list before a test; the shutdown test runs an
 * engine of its own and clears it by hand. Destroy() waits until the steps of the next frame are
 * done, while DestroyImmediate() does not wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Callable.h"
#include "platform/engine/Log.h"
#include "platform/engine/Widgets.h"
#include "support/EngineFixture.h"

namespace {

// Outlives the components that write to it, so an OnDestroy entry can still be read once its
// component is gone.
std::vector<std::string> calls;

// Records every step it receives, with its entity's name.
class Recorder : public engine::Component {
 public:
  void OnCreate() override { calls.push_back(name() + ".OnCreate"); }
  void OnStart() override { calls.push_back(name() + ".OnStart"); }
  void OnUpdate() override { calls.push_back(name() + ".OnUpdate"); }
  void OnGui() override { calls.push_back(name() + ".OnGui"); }
  void OnDestroy() override { calls.push_back(name() + ".OnDestroy"); }
};

// Destroys its own entity at once from inside its update.
class SelfDestroyer : public engine::Component {
 public:
  int updates = 0;
  void OnUpdate() override {
    ++updates;
    engine::DestroyImmediate(entity());
    marker = 1;  // still valid memory until the step returns
  }
  int marker = 0;
};

class Lifecycle : public testing_support::EngineFixture {
 protected:
  // Without this, entries from an earlier test would count in the next one.
  void SetUp() override { calls.clear(); }
};

TEST_F(Lifecycle, steps_run_in_documented_order_from_creation_to_destruction) {
  auto& entity = engine.CreateEntity("A");
  entity.AddComponent<Recorder>();
  // OnCreate runs inside AddComponent, before any frame.
  EXPECT_EQ(calls, std::vector<std::string>{"A.OnCreate"});
  Step();
  Step();
  engine::Destroy(entity);
  EXPECT_EQ(calls.back(), "A.OnGui");  // deferred: nothing yet
  Step();  // the destruction happens at the end of this frame, after its steps
  // Three frames: OnStart comes only in the first, and the third still runs OnUpdate and OnGui
  // before OnDestroy.
  EXPECT_EQ(calls, (std::vector<std::string>{"A.OnCreate", "A.OnStart", "A.OnUpdate", "A.OnGui", "A.OnUpdate",
                                             "A.OnGui", "A.OnUpdate", "A.OnGui", "A.OnDestroy"}));
}

TEST_F(Lifecycle, component_on_inactive_entity_starts_only_once_activated) {
  auto& parent = engine.CreateEntity("P");
  auto& child = parent.CreateChild("C");
  child.AddComponent<Recorder>();
  // Only the parent is switched off; the child is held back through it. Its OnCreate has already
  // run.
  parent.SetActive(false);
  Step(3);
  EXPECT_EQ(calls, std::vector<std::string>{"C.OnCreate"});
  parent.SetActive(true);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"C.OnCreate", "C.OnStart", "C.OnUpdate", "C.OnGui"}));
}

TEST_F(Lifecycle, component_added_during_a_frame_starts_in_the_next) {
  class Spawner : public engine::Component {
   public:
    void OnUpdate() override {
      // Without the flag, every further frame would create another entity.
      if (!spawned) engine::Engine::Instance().CreateEntity("New").AddComponent<Recorder>();
      spawned = true;
    }
    bool spawned = false;
  };
  engine.CreateEntity("S").AddComponent<Spawner>();
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"New.OnCreate"}));
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"New.OnCreate", "New.OnStart", "New.OnUpdate", "New.OnGui"}));
}

TEST_F(Lifecycle, immediate_destruction_inside_own_step_is_safe) {
  auto& entity = engine.CreateEntity("Gone");
  auto& self = entity.AddComponent<SelfDestroyer>();
  // The reference must not be used once the component is destroyed, so the token is taken now to
  // ask about its life later.
  const auto token = self.Token();
  Step();
  EXPECT_TRUE(token.expired());
  EXPECT_EQ(engine.Find("Gone"), nullptr);
  Step(2);  // nothing left to step; ASan reports any use of freed memory
}

TEST_F(Lifecycle, destroyed_component_listener_is_skipped_and_never_touched) {
  auto& buttonEntity = engine.CreateEntity("Button");
  auto& button = buttonEntity.AddComponent<engine::Button>();
  auto& listenerEntity = engine.CreateEntity("Listener");
  auto& listener = listenerEntity.AddComponent<Recorder>();
  // OnStart serves here just as a method that leaves a trace: a click that reached the dead
  // listener would record "Listener.OnStart".
  button.onClick.AddListener(core::Bind(&listener, &Recorder::OnStart));
  engine::DestroyImmediate(listenerEntity);
  Step();  // memory of the listener is freed now
  calls.clear();
  // The button still accepts the click, although its only listener is gone.
  EXPECT_TRUE(button.Click());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Lifecycle, destroying_a_parent_destroys_its_children_and_their_routines) {
  auto& parent = engine.CreateEntity("P");
  auto& child = parent.CreateChild("C");
  auto& recorder = child.AddComponent<Recorder>();
  // This routine never ends by itself, so the count can fall to 0 only through the destruction of
  // its owner. The lambda captures nothing, which matters because the closure is gone after this
  // statement while the routine lives on.
  recorder.StartRoutine([]() -> engine::Routine {
    for (;;) co_await engine::NextFrame{};
  }());
  Step();
  EXPECT_EQ(engine.Routines().Count(), 1u);
  engine::Destroy(parent);
  Step();
  EXPECT_EQ(calls.back(), "C.OnDestroy");
  EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST(EngineShutdown, destroys_every_object_once) {
  calls.clear();
  {
    engine::Engine engine;
    engine.CreateEntity("A").AddComponent<Recorder>();
    engine.CreateEntity("B").CreateChild("C").AddComponent<Recorder>();
    engine.Frame();
    // Drops the entries of creation and the frame, so that only what the engine's destructor
    // causes is compared.
    calls.clear();
  }
  // B has no Recorder and therefore leaves no entry; C shows that children are reached too.
  EXPECT_EQ(calls, (std::vector<std::string>{"A.OnDestroy", "C.OnDestroy"}));
}

TEST_F(Lifecycle, hidden_or_disabled_button_ignores_clicks) {
  auto& entity = engine.CreateEntity("Ok");
  auto& button = entity.AddComponent<engine::Button>();
  int clicks = 0;
  button.onClick.AddListener([&clicks] { ++clicks; });
  EXPECT_TRUE(button.Click());
  entity.SetActive(false);
  EXPECT_FALSE(button.Click());
  entity.SetActive(true);
  button.interactable = false;
  EXPECT_FALSE(button.Click());
  EXPECT_EQ(clicks, 1);
}

TEST_F(Lifecycle, exception_in_a_step_is_logged_and_the_frame_goes_on) {
  class Thrower : public engine::Component {
   public:
    void OnUpdate() override { throw std::runtime_error("boom"); }
  };
  engine::ScopedLogCapture log;
  engine.CreateEntity("T").AddComponent<Thrower>();
  engine.CreateEntity("R").AddComponent<Recorder>();
  Step();
  // The logged line names the step that failed and carries the exception's own text.
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "OnUpdate failed: boom"), 1u);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "R.OnUpdate"), calls.end());
}

}  // namespace
