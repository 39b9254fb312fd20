// Handlers of the launch that only game code sets off: the three retry events, each running its
// exchange again against the development services (and on to the login, as the launch does), and
// "OnEnterGameByLoadMain", which enters the main scene of the package and leaves none of the
// launch's handlers on the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Value.h"
#include "platform/engine/Engine.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/launch/GameStart.h"
#include "shell/net/NetWork.h"
#include "support/LoopbackServices.h"
#include "support/OfflineContent.h"

namespace {

using namespace std::chrono_literals;

// The engine, the development services and the web client (LoopbackServices), and the launch
// and network components of a first scene. The launch component stays inactive (its own launch
// does not run); a test registers its handlers.
class RetryHandlers : public ::testing::Test, protected testing_support::LoopbackServices {
 protected:
  RetryHandlers() {
    engine::Entity& launch = Engine().CreateEntity("GameStart");
    launch.SetActive(false);
    start = &launch.AddComponent<GameStart>();
    network = &Engine().CreateEntity("NetWork").AddComponent<NetWork>();
    Frame();
    EventMgr::Event().addEventListener(EventMId::CallBackMessageEncryption, _onRsa);
    EventMgr::Event().addEventListener(EventMId::CallBackHttpLogin, _onLogin);
  }
  ~RetryHandlers() override {
    start->removeEventListener();
    EventMgr::Event().removeEventListener(EventMId::CallBackMessageEncryption, _onRsa);
    EventMgr::Event().removeEventListener(EventMId::CallBackHttpLogin, _onLogin);
  }

  // Settles until `done`, then runs the exchanges' 5-second pauses out.
  bool SettleAndPause(const std::function<bool()>& done) {
    const bool reached = Settle(done);
    for (int i = 0; i < 3; ++i) Frame(NetWork::PauseSeconds);
    return reached;
  }
  // The requests answered so far, each as "METHOD /path" and the services' note in brackets.
  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    for (const std::string& line : Logged()) {
      const auto path = line.find(" /");
      const auto pathEnd = line.find(' ', path + 1);
      const auto note = line.find(" (", pathEnd);
      requests.push_back(line.substr(0, pathEnd) + (note == std::string::npos ? "" : line.substr(note)));
    }
    return requests;
  }

  GameStart* start = nullptr;
  NetWork* network = nullptr;
  std::vector<bool> rsaTourist;  // the isTourise of each RSA-key answer
  int logins = 0;                // good login answers

 private:
  const DataEventHandlerFunction _onRsa{[this](CEvent& e) {
    const core::Value::List* items = e.data().AsList();
    rsaTourist.push_back(items && items->size() == 2 && (*items)[1].ToString() == "True");
  }};
  const DataEventHandlerFunction _onLogin{[this](CEvent& e) {
    const auto answer = nlohmann::json::parse(e.data().ToString(), nullptr, false);
    if (answer.is_object() && answer.value("state", -1) == 0) ++logins;
  }};
};

TEST_F(RetryHandlers, each_retry_event_runs_its_exchange_again_and_goes_on_to_a_non_tourist_login) {
  struct Case {
    const char* event;
    bool keyExchanged;  // an RSA key is in hand before the event
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {"RequestLoginAgain", false, {"POST /login/login (login, plain)"}},
      {"RequestRsaAgain", false, {"GET /login/rsaKey", "POST /login/desKey", "POST /login/login (login, encrypted)"}},
      {"RequestDesAgain", true, {"POST /login/desKey", "POST /login/login (login, encrypted)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    GameConfig::self().RsaKey.clear();
    if (c.keyExchanged) {
      // A tourist's key exchange, taken by the test (the launch is not listening yet).
      network->RequestMessageEncryption(true);
      std::string key;
      const DataEventHandlerFunction take{[&](CEvent& e) {
        key = nlohmann::json::parse((*e.data().AsList())[0].ToString())["data"].get<std::string>();
      }};
      EventMgr::Event().addEventListener(EventMId::CallBackMessageEncryption, take);
      const bool answered = SettleAndPause([&] { return !key.empty(); });
      EventMgr::Event().removeEventListener(EventMId::CallBackMessageEncryption, take);
      ASSERT_TRUE(answered);
      GameConfig::self().RsaKey = key;
    }
    ForgetLogged();
    rsaTourist.clear();
    logins = 0;
    start->addEventListener();
    EventMgr::Event().dispatchEvent(EventName(c.event));
    ASSERT_TRUE(SettleAndPause([&] { return logins == 1; })) << testing::PrintToString(Requests());
    start->removeEventListener();
    // The services log a request just after its answer has left.
    EXPECT_TRUE(Settle([&] { return Logged().size() >= c.requests.size(); }));
    std::vector<std::string> requests = Requests();
    // The services note what they found only where it matters here: the login's kind.
    for (std::string& request : requests)
      if (request.find("/login/login") == std::string::npos) request = request.substr(0, request.find(" ("));
    EXPECT_EQ(requests, c.requests);
    for (const bool tourist : rsaTourist) EXPECT_FALSE(tourist);  // a retry is never a tourist's
  }
}

// A package with a main scene, opened offline as the default package, and the launch component
// on an entity that survives the scene change, so that what removes its handlers is the hand-over
// itself, not its destruction.
class HandOver : public ::testing::Test, protected testing_support::OfflineContent {
 protected:
  HandOver() : OfflineContent("hand-over") {
    testing_support::WriteFile(scratch / "source/content-rules.json",
                               R"({"package": "DefaultPackage", "bundles": [{"name": "scenes", "include": ["Scenes/*"]}]})");
    testing_support::WriteFile(scratch / "source/Scenes/Main.scene", R"({"entities": [{"name": "MainRoot"}]})");
    BuildAndOpen(scratch / "source");
    engine::Entity& launch = engine->CreateEntity("GameStart");
    launch.SetActive(false);
    start = &launch.AddComponent<GameStart>();
    engine->MarkSurviveSceneChange(launch);
    Step();
  }
  ~HandOver() override { start->removeEventListener(); }

  // How many listeners the bus holds, of both kinds.
  static std::size_t Listeners() {
    std::size_t count = 0;
    for (const auto& [key, listeners] : EventMgr::Event().listners()) count += listeners ? listeners->size() : 0;
    for (const auto& [key, listeners] : EventMgr::Event().dataListners()) count += listeners ? listeners->size() : 0;
    return count;
  }

  GameStart* start = nullptr;
};

TEST_F(HandOver, on_enter_game_by_load_main_enters_the_main_scene_and_removes_every_launch_handler) {
  const std::size_t before = Listeners();
  start->addEventListener();
  ASSERT_GT(Listeners(), before);
  std::vector<std::string> states;
  const DataEventHandlerFunction onState{[&](CEvent& e) { states.push_back(e.data().ToString()); }};
  EventMgr::Event().addEventListener(EventMId::OnLoadStateChange, onState);

  EventMgr::Event().dispatchEvent(EventMId::OnEnterGameByLoadMain);
  const bool entered =
      testing_support::StepWithin([&] { return engine->Find("MainRoot") != nullptr; }, [this] { Step(); }, 10s, 200us);
  EventMgr::Event().removeEventListener(EventMId::OnLoadStateChange, onState);
  ASSERT_TRUE(entered);
  Step(2);
  EXPECT_EQ(states, std::vector<std::string>{"EnterGame"});
  EXPECT_EQ(Listeners(), before);  // the launch component lives on, its handlers are gone
  // So a configuration that arrives now reaches no launch handler and changes nothing.
  GameConfig::self().loginUrl = "unchanged";
  const std::string configuration = R"({"state":0,"data":{"loginUrl":"changed","clientServerInfo":{}}})";
  EventMgr::Event().dispatchEvent(EventMId::CallBackConfiguration, core::Value(configuration));
  EXPECT_EQ(GameConfig::self().loginUrl, "unchanged");
}

}  // namespace
