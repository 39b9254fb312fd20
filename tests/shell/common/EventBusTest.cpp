// The bus of named events: keys, registration, dispatch order, stop flags, the copy rules of a
// running dispatch, nesting, errors, liveness of listeners and of the bus, and the observer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Engine.h"
#include "shell/common/BaseEvent.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventDispatcher.h"
#include "shell/common/EventDispatcherBase.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/EventName.h"
#include "support/EngineFixture.h"

namespace {

using Log = std::vector<std::string>;

// A listener object: each method writes "<tag>.<method>" to the log, then runs its hook.
struct Probe : core::Lifetime {
  // Keeps the log's address only, so the log has to outlive the probe. The Lifetime base is what
  // the liveness tests rely on when a probe dies while still registered.
  Probe(std::string t, Log* l) : tag(std::move(t)), log(l) {}
  std::string tag;
  Log* log;
  // Shared by Data and Data2 and run after the log entry is written, so a hook can read log.back()
  // to learn which of the two methods called it.
  std::function<void(CEvent&)> onData;
  std::function<void()> onPlain;

  void Data(CEvent& event) {
    log->push_back(tag + ".data");
    if (onData) onData(event);
  }
  void Data2(CEvent& event) {
    log->push_back(tag + ".data2");
    if (onData) onData(event);
  }
  void Plain() {
    log->push_back(tag + ".plain");
    if (onPlain) onPlain();
  }
  void Plain2() { log->push_back(tag + ".plain2"); }
};

class Bus : public testing::Test {
 public:
  EventDispatcherBase bus;
  Log log;
  Probe a{"a", &log};
  Probe b{"b", &log};

  // These helpers build a new callable at each call. Two callables for the same object and method
  // count as equal, which is why a test can register Plain(a) and later remove it with another
  // Plain(a).
  static EventHandlerFunction Plain(Probe& p) { return core::Bind(&p, &Probe::Plain); }
  static EventHandlerFunction Plain2(Probe& p) { return core::Bind(&p, &Probe::Plain2); }
  static DataEventHandlerFunction Data(Probe& p) { return core::Bind(&p, &Probe::Data); }
  static DataEventHandlerFunction Data2(Probe& p) { return core::Bind(&p, &Probe::Data2); }
  // Hands over the entries so far and leaves the log empty, so each expectation covers only what
  // ran since the one before.
  Log Take() { return std::exchange(log, {}); }
};

// ---------------------------------------------------------------------------------------------
// Keys

TEST(EventKey, is_fnv1a_of_the_utf8_bytes_as_a_signed_32_bit_number) {
  struct Case {
    std::string_view text;
    std::uint32_t hash;
  };
  // The empty text gives the FNV starting value, as no byte is mixed in.
  const Case cases[] = {
      {"", 0x811C9DC5u},       {"a", 0xE40C292Cu},         {"foobar", 0xBF9CF968u},
      {"\xC3\xA9", 0x1E9DE8C1u},  // "é" in UTF-8: the bytes, not the code point, are hashed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The keys are signed, so a hash with its top bit set becomes negative: 0x811C9DC5 is
    // 2166136261 unsigned and -2128831035 as a key. The cast compares the same 32 bits.
    EXPECT_EQ(EventName::Hash(c.text), static_cast<std::int32_t>(c.hash));
  }
  // Checked by the compiler, so it also shows that both ways to a key, hashing a text and building
  // an EventName, work in constant expressions and agree.
  static_assert(EventName::Hash("OnLoadStateChange") == EventName(EventMId::OnLoadStateChange).key());
}

TEST(EventKey, every_named_event_has_its_text_and_a_key_of_its_own) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {EventMId::OnLoadStateChange, "OnLoadStateChange"},
      {EventMId::OnAndroidCallBack, "OnAndroidCallBack"},
      {EventMId::OnEnterGameByLoadMain, "OnEnterGameByLoadMain"},
      {EventMId::OnOpenGameDualTipUI, "OnOpenGameDualTipUI"},
      {EventMId::ToolsShowDualTipConnectionTimeout, "ToolsShowDualTipConnectionTimeout"},
      {EventMId::OnClientInitNet, "OnClientInitNet"},
      {EventMId::OnCheckMemerySdkBack, "OnCheckMemerySdkBack"},
      {EventMId::CallBackGetConfigurationUrl, "CallBackGetConfigurationUrl"},
      {EventMId::CallBackConfiguration, "CallBackConfiguration"},
      {EventMId::CallBackMessageEncryption, "CallBackMessageEncryption"},
      {EventMId::CallBackHttpLogin, "CallBackHttpLogin"},
      {EventMId::CallBackHttpSwitch, "CallBackHttpSwitch"},
      {EventMId::DownLoadAssetByConfim, "DownLoadAssetByConfim"},
      {EventMId::ResetCheckUpdate, "ResetCheckUpdate"},
      {EventMId::ResetStartDownAB, "ResetStartDownAB"},
      {EventMId::ToStoreUpdate, "ToStoreUpdate"},
      {EventMId::RequestLoginAgain, "RequestLoginAgain"},
      {EventMId::RequestRsaAgain, "RequestRsaAgain"},
      {EventMId::RequestDesAgain, "RequestDesAgain"},
      {"CallBackLoginJson!", "CallBackLoginJson!"},
      {BaseEvent::READY, "ready"},
      {BaseEvent::LOADED, "loaded"},
      {BaseEvent::FAILED, "failed"},
      {BaseEvent::CHANGED, "changed"},
      {BaseEvent::COMPLETE, "complete"},
      {BaseEvent::INITIALIZED, "initialized"},
      {BaseEvent::NO, "no"},
      {BaseEvent::YES, "yes"},
      {BaseEvent::OPEN, "open"},
      {BaseEvent::CLOSED, "close"},
      {BaseEvent::CLICK, "click"},
      {BaseEvent::DOUBLE_CLICK, "double_click"},
      {BaseEvent::ANIMATION_STARTED, "animation_started"},
      {BaseEvent::ANIMATION_COMPLETE, "animation_complete"},
  };
  std::set<std::int32_t> keys;
  for (const auto& [constant, text] : names) {
    EXPECT_EQ(constant, text);
    // insert reports false in second when the key is already there. Two names with one key would
    // share their listeners, because a registration is found by its key and not by its text.
    EXPECT_TRUE(keys.insert(EventName::Hash(constant)).second) << text << " shares its key";
  }
}

TEST_F(Bus, dispatch_by_key_reaches_listeners_registered_by_name_with_an_empty_name) {
  std::vector<std::string> names;
  a.onData = [&](CEvent& e) { names.emplace_back(e.name()); };
  bus.addEventListener(EventMId::ToStoreUpdate, Data(a));
  bus.addEventListener(EventMId::ToStoreUpdate, Plain(b));

  // A key can't be turned back into text, so the event of this dispatch has an empty name; the
  // next one is given the text and carries it. Both reach the same two listeners.
  bus.dispatchEvent(EventName::Hash("ToStoreUpdate"));
  bus.dispatch(std::string("ToStoreUpdate"));
  EXPECT_EQ(names, (std::vector<std::string>{"", "ToStoreUpdate"}));
  EXPECT_EQ(Take(), (Log{"a.data", "b.plain", "a.data", "b.plain"}));
}

TEST_F(Bus, listener_registered_by_key_is_reached_by_the_name_of_that_key) {
  bus.addEventListener(EventName::Hash("click"), Plain(a));
  bus.addEventListener(EventName::Hash("click"), Plain2(a), "graph name without effect");
  // The name is hashed to the number used for both registrations, so it doesn't matter that
  // neither of them was made with the text.
  bus.dispatchEvent(BaseEvent::CLICK);
  EXPECT_EQ(Take(), (Log{"a.plain", "a.plain2"}));
}

// A requires expression turns a call that doesn't compile into false, but only when the call
// depends on a template parameter. That is why the bus type comes in as D instead of being written
// out.
template <class D>
concept TakesNullName = requires(D& d) { d.dispatchEvent(nullptr); };
static_assert(!TakesNullName<EventDispatcherBase>, "a nullptr name must not compile");

TEST_F(Bus, null_name_is_an_error_of_the_caller) {
  const char* missing = nullptr;
  // This listener sits under the key of the empty text. If a null name were taken as an empty one,
  // the dispatch below would write to the log and the registration would raise the list's size to
  // 2.
  bus.addEventListener(EventName::Hash(""), Plain(a));
  EXPECT_THROW(bus.dispatchEvent(missing), std::invalid_argument);
  EXPECT_THROW(bus.addEventListener(missing, Plain(a)), std::invalid_argument);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(bus.listners().at(EventName::Hash(""))->size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Registration and removal

TEST_F(Bus, the_same_listener_added_twice_runs_twice_and_one_removal_leaves_one) {
  bus.addEventListener(EventMId::ToStoreUpdate, Plain(a));
  bus.addEventListener(EventMId::ToStoreUpdate, Plain(a));
  bus.dispatchEvent(EventMId::ToStoreUpdate);
  EXPECT_EQ(Take(), (Log{"a.plain", "a.plain"}));

  // The list isn't a set: two equal entries stand in it, and one removal takes out one of them, so
  // the next dispatch logs a single call.
  bus.removeEventListener(EventMId::ToStoreUpdate, Plain(a));
  bus.dispatchEvent(EventMId::ToStoreUpdate);
  EXPECT_EQ(Take(), (Log{"a.plain"}));
}

TEST_F(Bus, removing_the_last_listener_of_a_kind_deletes_its_key) {
  const std::int32_t key = EventName::Hash("Both");
  bus.addEventListener("Both", Plain(a));
  bus.addEventListener("Both", Data(a));

  bus.removeEventListener("Both", Plain(a));
  // Both kinds use the same key but live in separate maps. Removing the plain listener therefore
  // empties and erases the entry in one map and leaves the other as it was.
  EXPECT_FALSE(bus.listners().contains(key));
  EXPECT_TRUE(bus.dataListners().contains(key));
  // Registered by name and removed by number: the two forms can be mixed freely, since the name
  // only serves to compute the key.
  bus.removeEventListener(key, Data(a));
  EXPECT_FALSE(bus.dataListners().contains(key));

  bus.dispatchEvent("Both");
  EXPECT_TRUE(log.empty());
}

TEST_F(Bus, removal_needs_the_same_target_the_same_method_and_the_same_kind) {
  // Kept in a variable because a lambda has no target and method to compare. Only a copy of this
  // callable can remove it later; a callable built from another lambda doesn't match.
  core::Callable<void()> lambda([&] { log.push_back("lambda"); });
  bus.addEventListener("E", Plain(a));
  bus.addEventListener("E", lambda);

  bus.removeEventListener("E", Plain(b));                      // other target
  bus.removeEventListener("E", Plain2(a));                     // other method
  bus.removeEventListener("E", Data(a));                       // other kind
  bus.removeEventListener("Other", Plain(a));                  // other key
  bus.removeEventListener("E", core::Callable<void()>([] {}));  // another lambda
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"a.plain", "lambda"}));

  bus.removeEventListener("E", lambda);  // a copy of the registered lambda
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"a.plain"}));
}

TEST_F(Bus, clear_events_and_on_destroy_empty_both_maps) {
  // Both members have the same signature, so one loop runs the same checks on each. The second
  // round registers on a bus that was already cleared, which shows that clearing leaves it usable.
  for (auto clear : {&EventDispatcherBase::clearEvents, &EventDispatcherBase::OnDestroy}) {
    bus.addEventListener("E", Plain(a));
    bus.addEventListener(7, Data(a));
    (bus.*clear)();
    EXPECT_TRUE(bus.listners().empty());
    EXPECT_TRUE(bus.dataListners().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Order and payload

TEST_F(Bus, data_listeners_run_before_plain_ones_each_kind_in_registration_order) {
  // Plain listeners are registered before data ones, and b before a, so the expected order can't
  // come from the overall registration order or from sorting by tag.
  bus.addEventListener("E", Plain(b));
  bus.addEventListener("E", Plain(a));
  bus.addEventListener("E", Data(b));
  bus.addEventListener("E", Data(a));
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"b.data", "a.data", "b.plain", "a.plain"}));
}

TEST_F(Bus, the_event_carries_key_name_payload_and_bus) {
  struct Seen {
    std::int32_t id;
    std::string name;
    core::Value data;
    IDispatcher* dispatcher;
    IDispatcher* target;
  };
  std::vector<Seen> seen;
  a.onData = [&](CEvent& e) {
    // The name is copied into a string, because the view and the event belong to the running
    // dispatch and the checks are made after all three have ended.
    seen.push_back({e.id(), std::string(e.name()), e.data(), e.dispatcher(), e.target()});
  };
  bus.addEventListener(EventMId::OnOpenGameDualTipUI, Data(a));

  const auto key = EventName::Hash(EventMId::OnOpenGameDualTipUI);
  const core::Value tip = core::Value::ListOf("Tips", "message", 3);
  bus.dispatchEvent(EventMId::OnOpenGameDualTipUI, tip);
  bus.dispatch(EventMId::OnOpenGameDualTipUI);
  // Has the payload of the first dispatch but only the key: id and data must match that one while
  // the name stays empty.
  bus.dispatch(key, tip);

  // An ASSERT, since the lines below index seen[0] to seen[2] and would read past the end if a
  // dispatch had been missed.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].data, tip);
  EXPECT_TRUE(seen[1].data.IsNull());
  EXPECT_EQ(seen[2].name, "");
  EXPECT_EQ(seen[2].data, tip);
  for (const auto& s : seen) {
    EXPECT_EQ(s.id, key);
    EXPECT_EQ(s.dispatcher, &bus);
    EXPECT_EQ(s.target, &bus);
  }
  EXPECT_EQ(seen[0].name, "OnOpenGameDualTipUI");
}

// ---------------------------------------------------------------------------------------------
// Stop flags

TEST(CEventFlags, can_be_disptached_follows_the_stop_flags) {
  // Only the addresses matter: they stand for two listener objects, and the values are never read.
  int first = 0, second = 0;
  struct Case {
    const char* what;
    void (CEvent::*stop)();  // applied after `first` became the current target
    bool firstAgain;
    bool secondAfter;
  };
  const Case cases[] = {
      {"no stop", nullptr, true, true},
      {"stopPropagation", &CEvent::stopPropagation, true, false},
      {"stopImmediatePropagation", &CEvent::stopImmediatePropagation, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CEvent event(1, "name", core::Value(), nullptr);
    EXPECT_FALSE(event.isStoped());
    EXPECT_EQ(event.currentTarget(), nullptr);
    // This call does more than ask: when it returns true it also makes its argument the current
    // target. The stop flags are judged against that target, so the order of this line and the
    // next is part of the test.
    ASSERT_TRUE(event.canBeDisptached(&first));
    if (c.stop) (event.*c.stop)();
    EXPECT_EQ(event.canBeDisptached(&first), c.firstAgain);
    EXPECT_EQ(event.canBeDisptached(&second), c.secondAfter);
    // A refused call leaves the current target alone. Without a stop the call for second succeeds
    // and moves it there; after either stop it is still first.
    EXPECT_EQ(event.currentTarget(), c.secondAfter ? &second : &first);
    EXPECT_EQ(event.isStoped(), c.stop != nullptr);
    // Both stops set isStoped, but only the immediate one locks the event, and the lock is what
    // shuts out the current target too.
    EXPECT_EQ(event.isLocked(), c.stop == &CEvent::stopImmediatePropagation);
  }
}

TEST_F(Bus, stop_flags_hold_across_both_kinds_and_spare_only_the_stopping_object) {
  struct Case {
    const char* stopper;  // the log entry whose listener stops
    bool immediate;
    Log expected;
  };
  // Take b.data without immediate: a.data has already run, then b stops the event. a.data2 is
  // refused because a isn't the current target, b.plain still runs because b is, and a.plain is
  // refused again. With immediate set, nothing follows the stopper, not even its own later
  // methods.
  const Case cases[] = {
      {"", false, {"a.data", "b.data", "a.data2", "b.plain", "a.plain"}},
      {"a.data", false, {"a.data", "a.data2", "a.plain"}},
      {"b.data", false, {"a.data", "b.data", "b.plain"}},
      {"a.data", true, {"a.data"}},
      {"a.data2", true, {"a.data", "b.data", "a.data2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stopper) + (c.immediate ? " immediate" : ""));
    // A new bus for each case, so the five registrations below don't pile up from case to case.
    EventDispatcherBase local;
    Probe p{"a", &log}, q{"b", &log};
    auto stop = [&](CEvent& e) {
      // Data and Data2 of both probes share this hook, and the last log entry tells them apart.
      // The empty stopper of the first case equals no entry, so nothing stops there.
      if (log.back() != c.stopper) return;
      c.immediate ? e.stopImmediatePropagation() : e.stopPropagation();
    };
    p.onData = stop;
    q.onData = stop;
    local.addEventListener("E", Plain(q));
    local.addEventListener("E", Plain(p));
    local.addEventListener("E", Data(p));
    local.addEventListener("E", Data(q));
    local.addEventListener("E", core::Bind(&p, &Probe::Data2));
    local.dispatchEvent("E");
    EXPECT_EQ(Take(), c.expected);
  }
}

TEST_F(Bus, a_nested_dispatch_has_flags_of_its_own) {
  a.onData = [&](CEvent& e) {
    e.stopImmediatePropagation();
    bus.dispatchEvent("Inner");
    // The inner dispatch ran b's listeners to the end although this event was already locked, and
    // it must not have cleared the lock on its return.
    EXPECT_TRUE(e.isLocked());
  };
  b.onData = [&](CEvent& e) { EXPECT_FALSE(e.isStoped()); };
  bus.addEventListener("Outer", Data(a));
  bus.addEventListener("Outer", Plain(b));
  bus.addEventListener("Inner", Data(b));
  bus.addEventListener("Inner", Plain(b));
  bus.dispatchEvent("Outer");
  // The single b.plain comes from Inner. The one registered on Outer is held back by the lock,
  // otherwise a second b.plain would stand at the end.
  EXPECT_EQ(Take(), (Log{"a.data", "b.data", "b.plain"}));
}

// ---------------------------------------------------------------------------------------------
// A running dispatch walks the lists it started with

TEST_F(Bus, changes_during_a_dispatch_follow_the_copy_rules) {
  struct Case {
    const char* what;
    std::function<void(Bus&)> change;  // run once, inside a.Data of the first dispatch
    Log first;
    Log second;
  };
  // The cases follow from one rule: each kind's list is fixed when its own walk begins. The data
  // walk has begun when a.Data makes the change, so data changes show in the next dispatch. The
  // plain walk comes after it, so plain changes, and the plain half of clearEvents, already show
  // in this one.
  const Case cases[] = {
      {"a removed data listener still runs now",
       [](Bus& t) { t.bus.removeEventListener("E", Data(t.b)); },
       {"a.data", "b.data", "a.plain"},
       {"a.data", "a.plain"}},
      {"an added data listener runs from the next dispatch",
       [](Bus& t) { t.bus.addEventListener("E", Data2(t.b)); },
       {"a.data", "b.data", "a.plain"},
       {"a.data", "b.data", "b.data2", "a.plain"}},
      {"an added plain listener runs now",
       [](Bus& t) { t.bus.addEventListener("E", Plain(t.b)); },
       {"a.data", "b.data", "a.plain", "b.plain"},
       {"a.data", "b.data", "a.plain", "b.plain"}},
      {"a removed plain listener is skipped now",
       [](Bus& t) { t.bus.removeEventListener("E", Plain(t.a)); },
       {"a.data", "b.data"},
       {"a.data", "b.data"}},
      {"a listener removing itself finishes this dispatch",
       [](Bus& t) { t.bus.removeEventListener("E", Data(t.a)); },
       {"a.data", "b.data", "a.plain"},
       {"b.data", "a.plain"}},
      {"clearEvents keeps the data walk and drops the plain one",
       [](Bus& t) { t.bus.clearEvents(); },
       {"a.data", "b.data"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the case before left behind, such as the b.plain added by the third case, which
    // would otherwise show up in every later log.
    bus.clearEvents();
    bool changed = false;
    a.onData = [&](CEvent&) {
      // exchange returns the old value, so the change is made at the first call only. Without this
      // the second dispatch would repeat it, and the case that adds a listener would add another
      // one.
      if (!std::exchange(changed, true)) c.change(*this);
    };
    bus.addEventListener("E", Data(a));
    bus.addEventListener("E", Data(b));
    bus.addEventListener("E", Plain(a));
    bus.dispatchEvent("E");
    EXPECT_EQ(Take(), c.first);
    bus.dispatchEvent("E");
    EXPECT_EQ(Take(), c.second);
  }
}

TEST_F(Bus, a_plain_listener_removing_a_later_one_does_not_skip_it) {
  // In the second dispatch b is already gone, so this removal finds nothing and must pass without
  // an error.
  a.onPlain = [&] { bus.removeEventListener("E", Plain(b)); };
  bus.addEventListener("E", Plain(a));
  bus.addEventListener("E", Plain(b));
  bus.dispatchEvent("E");
  bus.dispatchEvent("E");
  // The first dispatch logs a.plain and b.plain, as the plain walk keeps the list it began with
  // even though b has just been removed. The second logs a.plain alone.
  EXPECT_EQ(Take(), (Log{"a.plain", "b.plain", "a.plain"}));
}

TEST_F(Bus, nested_dispatches_run_depth_first) {
  a.onData = [&](CEvent&) { bus.dispatchEvent("Inner", 1); };
  b.onData = [&](CEvent& e) {
    // Ends the recursion: payload 1 starts one more Inner with payload 2, which no longer matches.
    if (e.data() == core::Value(1)) bus.dispatchEvent("Inner", 2);
  };
  bus.addEventListener("Outer", Data(a));
  bus.addEventListener("Outer", Plain(a));
  bus.addEventListener("Inner", Data(b));
  bus.addEventListener("Inner", Plain(b));
  bus.dispatchEvent("Outer");
  // a.data starts Inner with 1, whose b.data starts Inner with 2. That innermost dispatch finishes
  // with b.data and b.plain before the middle one goes on to its own b.plain, and a.plain of Outer
  // comes last.
  EXPECT_EQ(Take(), (Log{"a.data", "b.data", "b.data", "b.plain", "b.plain", "a.plain"}));
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(Bus, an_error_in_a_listener_ends_the_dispatch_and_reaches_the_dispatcher) {
  a.onData = [](CEvent&) { throw std::runtime_error("listener failed"); };
  bus.addEventListener("E", Data(a));
  bus.addEventListener("E", Data(b));
  bus.addEventListener("E", Plain(b));
  // Writes nothing to the log, so a throw passing through it leaves just a.data from the dispatch
  // of E. Plain2 below would add b.plain2 if the outer dispatch went on after the error.
  bus.addEventListener("Outer", core::Callable<void()>([&] { bus.dispatchEvent("E"); }));
  bus.addEventListener("Outer", Plain2(b));

  EXPECT_THROW(bus.dispatchEvent("E"), std::runtime_error);
  EXPECT_EQ(Take(), (Log{"a.data"}));
  EXPECT_THROW(bus.dispatchEvent("Outer"), std::runtime_error);  // through a nested dispatch
  EXPECT_EQ(Take(), (Log{"a.data"}));

  // An empty std::function is tested before each call in Probe, so a.data is logged again but no
  // longer throws.
  a.onData = nullptr;  // the bus keeps working after an error
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"a.data", "b.data", "b.plain"}));
}

// ---------------------------------------------------------------------------------------------
// Liveness

TEST_F(Bus, listener_of_a_destroyed_object_is_skipped_and_never_touched) {
  // Held on the heap so that it can be freed while the bus still has two callables bound to it.
  // The listeners of a are registered behind them, which shows that each walk goes on past a dead
  // entry.
  auto gone = std::make_unique<Probe>("gone", &log);
  bus.addEventListener("E", Data(*gone));
  bus.addEventListener("E", Plain(*gone));
  bus.addEventListener("E", Data(a));
  bus.addEventListener("E", Plain(a));
  const void* goneAddress = gone.get();
  gone.reset();  // freed without removing its listeners: ASan reports any touch

  const void* current = nullptr;
  a.onData = [&](CEvent& e) { current = e.currentTarget(); };
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"a.data", "a.plain"}));
  EXPECT_EQ(current, &a);
  EXPECT_NE(current, goneAddress);
}

TEST(BusLifetime, a_bus_destroyed_by_its_own_listener_ends_every_running_dispatch) {
  Log log;
  Probe a{"a", &log}, b{"b", &log};
  // A plain pointer, because a listener deletes the bus. The hooks capture the variable by
  // reference, so setting it to null there is seen by the check at the end.
  auto* bus = new EventDispatcherBase();
  a.onData = [&](CEvent&) { bus->dispatchEvent("Inner"); };
  b.onPlain = [&] {
    delete bus;  // inside the inner dispatch, with the outer one still running
    bus = nullptr;
  };
  bus->addEventListener("Outer", core::Bind(&a, &Probe::Data));
  bus->addEventListener("Outer", core::Bind(&b, &Probe::Data2));
  bus->addEventListener("Outer", core::Bind(&a, &Probe::Plain));
  bus->addEventListener("Inner", core::Bind(&b, &Probe::Plain));
  bus->addEventListener("Inner", core::Bind(&b, &Probe::Plain2));
  bus->dispatchEvent("Outer");
  EXPECT_EQ(bus, nullptr);
  // a.data starts Inner, and b.plain deletes the bus. That cuts off b.plain2 in the inner
  // dispatch, then b.data2 and a.plain in the outer one, and neither dispatch may use the bus on
  // its way out.
  EXPECT_EQ(log, (Log{"a.data", "b.plain"}));
}

// ---------------------------------------------------------------------------------------------
// Observer and the process-wide bus

TEST_F(Bus, observer_sees_every_dispatch_once_before_its_listeners) {
  bus.SetDispatchObserver([&](std::int32_t key, std::string_view name, const core::Value& data) {
    // A null payload prints as nothing, so such an entry ends in a space; an empty name leaves two
    // spaces before the key.
    log.push_back("seen " + std::string(name) + " " + std::to_string(key) + " " + data.ToString());
  });
  // No listener is registered for key 5, yet the observer sees the dispatch. Its entry comes after
  // a.data because it is made from inside that listener.
  a.onData = [&](CEvent&) { bus.dispatch(5); };
  bus.addEventListener("E", Data(a));

  bus.dispatchEvent("E", "payload");
  bus.dispatchEvent("Nobody listens");
  const std::string keyOfE = std::to_string(EventName::Hash("E"));
  const std::string keyOfNobody = std::to_string(EventName::Hash("Nobody listens"));
  EXPECT_EQ(Take(), (Log{"seen E " + keyOfE + " payload", "a.data", "seen  5 ",
                         "seen Nobody listens " + keyOfNobody + " "}));

  // A null observer takes the present one off, after which only the listener's entry is left.
  bus.SetDispatchObserver(nullptr);
  bus.dispatchEvent("E");
  EXPECT_EQ(Take(), (Log{"a.data"}));
}

TEST_F(Bus, observer_may_replace_itself_while_it_runs) {
  int calls = 0;
  // The 100 characters are too long for the string's own small buffer and lie on the heap, so
  // reading big after the closure was destroyed would touch freed memory and be reported.
  bus.SetDispatchObserver([&, big = std::string(100, 'x')](std::int32_t, std::string_view,
                                                           const core::Value&) {
    ++calls;
    bus.SetDispatchObserver(nullptr);  // destroys this closure's registration
    EXPECT_EQ(big.size(), 100u);       // ...but not this call's closure (ASan checks)
  });
  bus.dispatchEvent("E");
  bus.dispatchEvent("E");
  EXPECT_EQ(calls, 1);
}

TEST(EventMgrBus, is_one_bus_for_the_process_and_its_observer_sees_its_dispatches) {
  EXPECT_EQ(&EventMgr::Event(), &EventMgr::Event());
  std::vector<std::string> seen;
  EventMgr::SetDispatchObserver(
      [&](std::int32_t, std::string_view name, const core::Value& data) {
        seen.push_back(std::string(name) + "=" + data.ToString());
      });
  int calls = 0;
  EventMgr::Event().addEventListener(EventMId::ToStoreUpdate,
                                     core::Callable<void()>([&] { ++calls; }));
  EventMgr::Event().dispatchEvent(EventMId::ToStoreUpdate);
  // This test registers no listener for this name, so calls stays at 1 while the observer records
  // two entries.
  EventMgr::Event().dispatchEvent(EventMId::OnLoadStateChange, 4);
  EventMgr::SetDispatchObserver(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"ToStoreUpdate=", "OnLoadStateChange=4"}));
}

// ---------------------------------------------------------------------------------------------
// Components: listeners of destroyed components, and the bus on a scene object

// A component that listens on a bus, as the shell's components do.
class ListeningComponent : public engine::Component {
 public:
  // Set by the fixture's Listener() right after the component is added. The handlers use it
  // without a check, so a component made any other way needs it set before the first dispatch.
  Log* log = nullptr;
  void OnData(CEvent&) { log->push_back(name() + ".data"); }
  void OnPlain() { log->push_back(name() + ".plain"); }
};

// Reports the state of its maps right after its own destruction step.
class WatchedDispatcher : public EventDispatcher {
 public:
  // Has to be set before the component is destroyed, since calling an empty std::function throws.
  std::function<void(WatchedDispatcher&)> afterDestroy;
  void OnDestroy() override {
    // The base step runs first, so that the hook sees the maps as that step left them while the
    // object still exists.
    EventDispatcher::OnDestroy();
    afterDestroy(*this);
  }
};

class ComponentBus : public testing_support::EngineFixture {
 protected:
  ListeningComponent& Listener(const char* name) {
    // Each listener gets an entity of its own, so destroying that entity takes away one listener
    // and leaves the others running.
    auto& c = engine.CreateEntity(name).AddComponent<ListeningComponent>();
    c.log = &log;
    return c;
  }
  Log log;
};

TEST_F(ComponentBus, listener_of_a_destroyed_component_is_never_called_nor_touched) {
  // The lambdas below capture nothing and so convert to this plain function pointer.
  struct Case {
    const char* how;
    void (*destroy)(engine::Engine&, engine::Entity&);
  };
  const Case cases[] = {
      {"deferred", [](engine::Engine& e, engine::Entity& x) { e.Destroy(x); }},
      {"immediate", [](engine::Engine& e, engine::Entity& x) { e.DestroyImmediate(x); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EventDispatcherBase& bus = EventMgr::Event();
    // The bus belongs to the whole process and keeps registrations between tests and rounds, so
    // each round starts by emptying it.
    bus.clearEvents();
    auto& gone = Listener("gone");
    auto& kept = Listener("kept");
    // gone is registered ahead of kept in both kinds, so each walk meets the dead entry first and
    // has to get past it.
    for (auto* l : {&gone, &kept}) {
      bus.addEventListener(EventMId::OnLoadStateChange, core::Bind(l, &ListeningComponent::OnData));
      bus.addEventListener(EventMId::OnLoadStateChange, core::Bind(l, &ListeningComponent::OnPlain));
    }
    c.destroy(engine, gone.entity());
    Step();  // the memory of "gone" is released by now; ASan reports any later touch
    bus.dispatchEvent(EventMId::OnLoadStateChange, 3);
    EXPECT_EQ(std::exchange(log, {}), (Log{"kept.data", "kept.plain"}));
    engine.Destroy(kept.entity());
    Step();
  }
}

TEST_F(ComponentBus, destroying_the_component_clears_both_maps) {
  auto& dispatcher = engine.CreateEntity("bus").AddComponent<WatchedDispatcher>();
  auto& listener = Listener("l");
  dispatcher.addEventListener("E", core::Bind(&listener, &ListeningComponent::OnPlain));
  dispatcher.addEventListener(1, core::Bind(&listener, &ListeningComponent::OnData));
  bool cleared = false;
  dispatcher.afterDestroy = [&](WatchedDispatcher& d) {
    // The maps are read here, during destruction, and the result goes into a local variable,
    // because the component can't be asked any more after the Step below.
    cleared = d.listners().empty() && d.dataListners().empty();
  };
  dispatcher.dispatchEvent("E");
  // Shows that the listener was really registered and reachable, so the maps had something to
  // lose. The data listener under key 1 stays out of this log.
  EXPECT_EQ(log, (Log{"l.plain"}));

  engine.Destroy(dispatcher);
  Step();
  EXPECT_TRUE(cleared);
}

TEST_F(ComponentBus, component_bus_destroyed_by_its_own_listener_ends_the_dispatch_unharmed) {
  auto& dispatcher = engine.CreateEntity("bus").AddComponent<EventDispatcher>();
  auto& listener = Listener("l");
  // Registered first and as a data listener, so it runs ahead of both others. The lambda is
  // wrapped in the data handler type explicitly because it isn't bound to a listener object.
  dispatcher.addEventListener(
      "E", DataEventHandlerFunction([&](CEvent&) { engine.DestroyImmediate(dispatcher); }));
  dispatcher.addEventListener("E", core::Bind(&listener, &ListeningComponent::OnData));
  dispatcher.addEventListener("E", core::Bind(&listener, &ListeningComponent::OnPlain));
  dispatcher.dispatchEvent("E");  // its memory is gone when the first listener returns
  // Neither the rest of the data walk nor the plain walk may run once the component is gone; going
  // on would add l.data or l.plain here.
  EXPECT_TRUE(log.empty());
}

}  // namespace
