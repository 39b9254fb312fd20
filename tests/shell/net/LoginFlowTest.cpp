// The login exchanges of the network component (RSA key, DES key, login, tourist login, account
// switch, login list) against the development services on loopback, over the real web client,
// with the engine on a manual clock: each exchange's good answer, its refused answer (a non-zero
// state), its failed request (an HTTP status, a reset connection, no service), the failure
// counter, the 5-second pause and Clear() during it. The services decrypt the DES-encrypted
// bodies and check their fields, so an answer's state says what they found.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/devserver/DevServices.h"
#include "platform/core/Value.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/i18n/I18NModule.h"
#include "shell/net/NetWork.h"
#include "support/LoopbackServices.h"

namespace {

using namespace std::chrono_literals;

// One dispatch on the bus in a line: the event, then what matters of its payload (a load
// state; a tip's kind and message; the state of an answer text, with the tourist flag of the
// RSA-key answer).
std::string Describe(std::string_view name, const core::Value& payload) {
  std::string line(name);
  const auto stateOf = [](const std::string& body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    return answer.is_object() && answer.contains("state") ? " state=" + answer["state"].dump() : std::string();
  };
  if (const auto* list = payload.AsList()) {
    if (list->size() == 3) return line + " " + (*list)[2].ToString() + ": " + (*list)[1].ToString();  // a tip
    if (list->size() == 2) return line + stateOf((*list)[0].ToString()) + " tourist=" + (*list)[1].ToString();
  }
  if (name == "OnLoadStateChange") return line + " " + payload.ToString();
  return line + stateOf(payload.ToString());
}

// The engine, the development services and the web client (LoopbackServices) and a network
// component, with every dispatch on the bus recorded as well.
class LoginFlow : public testing_support::LoopbackServices {
 public:
  explicit LoginFlow(const std::string& scenario = "{}") : LoopbackServices(scenario) {
    network = &Engine().CreateEntity("Services").AddComponent<NetWork>();
    Frame();
    EventMgr::SetDispatchObserver([this](std::int32_t, std::string_view name, const core::Value& payload) {
      events.push_back(Describe(name, payload));
      payloads.push_back(payload);
    });
  }
  ~LoginFlow() { EventMgr::SetDispatchObserver({}); }

  // Settles until `count` events have been dispatched.
  bool AwaitEvents(std::size_t count) {
    return Settle([&] { return events.size() >= count; });
  }
  // The routines of the network component still running (an exchange or its pause).
  std::size_t Routines() { return Engine().Routines().Count(); }

  // The RSA-key and DES-key exchanges as the launch runs them: the key's answer text becomes
  // GameConfig.RsaKey, then the DES key goes to the service, which starts the login it chose.
  // The RSA-key exchange as the launch runs it: the key text of the answer becomes
  // GameConfig.RsaKey. Then the routine's pause.
  void FetchRsaKey() {
    network->RequestMessageEncryption(false);
    ASSERT_TRUE(AwaitEvents(1));
    const auto answer = nlohmann::json::parse((*payloads.back().AsList())[0].ToString());
    GameConfig::self().RsaKey = answer["data"].get<std::string>();
    Frame(NetWork::PauseSeconds);
    ASSERT_TRUE(Settle([&] { return Routines() == 0; }));
    events.clear();
    payloads.clear();
  }
  // FetchRsaKey, then the DES-key exchange and the login it starts, then their pauses.
  void ExchangeKeys() {
    FetchRsaKey();
    if (::testing::Test::HasFatalFailure()) return;
    network->RequestSendDes(false);
    ASSERT_TRUE(AwaitEvents(1));  // the answer of the login that a good DES answer starts
    ASSERT_EQ(events.back(), "CallBackHttpLogin state=0");
    Frame(NetWork::PauseSeconds);
    ASSERT_TRUE(Settle([&] { return Routines() == 0; }));
    events.clear();
    payloads.clear();
  }

  NetWork* network = nullptr;
  std::vector<std::string> events;     // Describe() of each dispatch
  std::vector<core::Value> payloads;   // and its payload
};

const std::string kTimeout = "Connection timeout";

TEST(LoginFlow, each_exchange_reports_its_good_refused_and_failed_answers_as_events) {
  struct Case {
    const char* what;
    std::string scenario;
    bool keysFirst;                                // a key exchange before the exchange
    std::function<void(NetWork&)> start;
    std::vector<std::string> events;               // in order
    int failed;                                    // _failedNum afterwards
    std::string_view path = devserver::Paths::Login;  // whose last line the services wrote holds
    std::string servicesNote = "";                       // this note (when not empty)
  };
  const auto rsa = [](bool tourist) { return [tourist](NetWork& n) { n.RequestMessageEncryption(tourist); }; };
  const auto login = [](NetWork& n) { n.RequestLogin(); };
  const auto tourist = [](NetWork& n) {
    GameConfig::self().ChannelUserId = "player-7";
    GameConfig::self().SDKPlatform = SDKPlatformType::RONIN;
    n.RequestTouristLogin();
  };
  const auto list = [](NetWork& n) { n.RequestConnectUrl(); };
  const std::string down = R"("status": 503)";
  const std::string reset = R"("resetAfter": 0)";
  const Case cases[] = {
      {"RSA key", "{}", false, rsa(false), {"CallBackMessageEncryption state=0 tourist=False"}, 0},
      {"RSA key for a tourist", "{}", false, rsa(true), {"CallBackMessageEncryption state=0 tourist=True"}, 0},
      {"RSA key refused: passed on as it is", R"({"states":{"rsaKey":5}})", false, rsa(false),
       {"CallBackMessageEncryption state=5 tourist=False"}, 0},
      {"RSA key, HTTP 503", R"({"paths":{"/login/rsaKey":{)" + down + "}}}", false, rsa(false),
       {"OnOpenGameDualTipUI RsaTimeout: " + kTimeout}, 1},
      {"RSA key, connection reset", R"({"network":{"/login/rsaKey":{)" + reset + "}}}", false, rsa(false),
       {"OnOpenGameDualTipUI RsaTimeout: " + kTimeout}, 1},
      {"plain login: no channel fields even when the config has them", "{}", false,
       [](NetWork& n) {
         GameConfig::self().ChannelUserId = "player-7";
         n.RequestLogin();
       },
       {"CallBackHttpLogin state=0"}, 0, devserver::Paths::Login, "(login, plain)"},
      {"plain tourist login", "{}", false, tourist, {"CallBackHttpLogin state=0"}, 0, devserver::Paths::Login,
       "(tourist login, plain)"},
      {"tourist login without a channel user", "{}", false,
       [](NetWork& n) {
         GameConfig::self().ChannelUserId = "";
         GameConfig::self().SDKPlatform = SDKPlatformType::TALVO;
         n.RequestTouristLogin();
       },
       {"CallBackHttpLogin state=40006"}, 0, devserver::Paths::Login, "needs a ChannelUserId"},
      {"encrypted login", "{}", true, login, {"CallBackHttpLogin state=0"}, 0, devserver::Paths::Login,
       "(login, encrypted)"},
      {"encrypted tourist login", "{}", true, tourist, {"CallBackHttpLogin state=0"}, 0, devserver::Paths::Login,
       "(tourist login, encrypted)"},
      {"login refused: passed on", R"({"states":{"login":9}})", false, login, {"CallBackHttpLogin state=9"}, 0},
      {"login, HTTP 500", R"({"paths":{"/login/login":{"status": 500}}})", false, login,
       {"OnLoadStateChange ConfigError", "ToolsShowDualTipConnectionTimeout LoginTimeout: " + kTimeout}, 1},
      {"login, connection reset", R"({"network":{"/login/login":{)" + reset + "}}}", false, login,
       {"OnLoadStateChange ConfigError", "ToolsShowDualTipConnectionTimeout LoginTimeout: " + kTimeout}, 1},
      // Each flow ends while its routine pauses: the switch routine's end frees its token once.
      {"switch", "{}", true, [](NetWork& n) { n.RequestSwitchLogin("platform-token"); }, {"CallBackHttpSwitch state=0"}, 0},
      {"switch with an empty platform token", "{}", true, [](NetWork& n) { n.RequestSwitchLogin(""); },
       {"CallBackHttpSwitch state=40006"}, 0, devserver::Paths::Switch, "tokenId is empty"},
      {"switch, HTTP 502", R"({"paths":{"/login/switch":{"status": 502}}})", true,
       [](NetWork& n) { n.RequestSwitchLogin("platform-token"); },
       {"OnLoadStateChange ConfigError", "ToolsShowDualTipConnectionTimeout LoginTimeout: " + kTimeout}, 1},
      {"login list", "{}", false, list, {"OnLoadStateChange DownLoadConfig", "CallBackLoginJson!"}, 0},
      {"login list, HTTP 404", R"({"paths":{"/userlist.json":{"status": 404}}})", false, list,
       {"OnOpenGameDualTipUI ConnectionTimeout: " + kTimeout}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginFlow flow(c.scenario);
    if (c.keysFirst) flow.ExchangeKeys();
    if (::testing::Test::HasFatalFailure()) return;
    const std::size_t linesBefore = flow.Logged(c.path).size();
    c.start(*flow.network);
    ASSERT_TRUE(flow.AwaitEvents(c.events.size())) << ::testing::PrintToString(flow.events);
    for (int i = 0; i < 3; ++i) flow.Frame();  // nothing more follows
    EXPECT_EQ(flow.events, c.events);
    EXPECT_EQ(flow.network->_failedNum, c.failed);
    if (!c.servicesNote.empty()) {
      ASSERT_TRUE(flow.AwaitLogged(c.path, linesBefore + 1));
      EXPECT_NE(flow.Logged(c.path).back().find(c.servicesNote), std::string::npos) << flow.Logged(c.path).back();
    }
  }
}

TEST(LoginFlow, a_good_des_key_answer_starts_one_login_of_the_kind_asked_and_a_refused_one_none) {
  struct Case {
    const char* what;
    const char* scenario;
    bool tourist;
    std::vector<std::string> events;
    const char* loginNote;  // of the one login the services saw; nullptr: no login
  };
  const Case cases[] = {
      {"good", "{}", false, {"CallBackHttpLogin state=0"}, "(login, encrypted)"},
      {"good, for a tourist", "{}", true, {"CallBackHttpLogin state=0"}, "(tourist login, encrypted)"},
      {"refused: the state's text", R"({"states":{"desKey":7}})", false, {"OnOpenGameDualTipUI RsaTimeout: "}, nullptr},
      {"HTTP 500", R"({"paths":{"/login/desKey":{"status":500}}})", false,
       {"ToolsShowDualTipConnectionTimeout DesTimeout: " + kTimeout}, nullptr},
      {"reset", R"({"network":{"/login/desKey":{"resetAfter":0}}})", true,
       {"ToolsShowDualTipConnectionTimeout DesTimeout: " + kTimeout}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginFlow flow(c.scenario);
    std::vector<std::string> expected = c.events;
    if (expected.front().ends_with(": ")) expected.front() += I18NFramework::I18NModule::Str(7);
    flow.FetchRsaKey();
    if (::testing::Test::HasFatalFailure()) return;
    GameConfig::self().ChannelUserId = "player-7";
    flow.network->RequestSendDes(c.tourist);
    ASSERT_TRUE(flow.AwaitEvents(c.events.size())) << ::testing::PrintToString(flow.events);
    if (c.loginNote) {
      ASSERT_TRUE(flow.AwaitLogged(devserver::Paths::Login, 1));
    }
    for (int i = 0; i < 3; ++i) flow.Frame();
    EXPECT_EQ(flow.events, expected);
    const auto logins = flow.Logged(devserver::Paths::Login);
    ASSERT_EQ(logins.size(), c.loginNote ? 1u : 0u);
    if (c.loginNote) {
      EXPECT_NE(logins.front().find(c.loginNote), std::string::npos) << logins.front();
      // The service decrypted it with the DES key the launcher derived and kept.
      EXPECT_EQ(GameConfig::self().DesKey, NetWork::GenerateDesKey("device-0123456789"));
    }
    // The DES routine pauses, and the login it started pauses beside it; no other routine runs.
    EXPECT_EQ(flow.Routines(), c.loginNote ? 2u : 1u);
  }
}

TEST(LoginFlow, failures_count_until_a_good_exchange_and_every_exchange_pauses_five_seconds) {
  LoginFlow flow(R"({"paths":{"/login/login":{"status":500,"times":2}}})");
  NetWork& network = *flow.network;
  for (int failure = 1; failure <= 2; ++failure) {
    network.RequestLogin();
    ASSERT_TRUE(flow.AwaitEvents(2 * static_cast<std::size_t>(failure)));
    EXPECT_EQ(network._failedNum, failure);
    EXPECT_FALSE(network._startRequest);  // the tip ends it: nothing is retried by itself
    flow.Frame(NetWork::PauseSeconds - 0.1);
    EXPECT_EQ(flow.Routines(), 1u);  // still in its pause
    flow.Frame(0.2);
    EXPECT_EQ(flow.Routines(), 0u);
  }
  // A failure of another exchange counts on from there; a good exchange starts the count again.
  flow.network->RequestConnectUrl();
  ASSERT_TRUE(flow.AwaitEvents(6));
  EXPECT_EQ(flow.events.back(), "CallBackLoginJson!");
  EXPECT_EQ(network._failedNum, 0);
}

TEST(LoginFlow, clear_during_the_pause_sends_the_login_or_login_list_again_after_it) {
  struct Case {
    const char* what;
    std::function<void(NetWork&)> start;
    std::string_view path;
    bool clear;
  };
  const Case cases[] = {
      {"login, Clear() in the pause", [](NetWork& n) { n.RequestLogin(); }, devserver::Paths::Login, true},
      {"login list, Clear() in the pause", [](NetWork& n) { n.RequestConnectUrl(); }, devserver::Paths::LoginList, true},
      {"login, no Clear()", [](NetWork& n) { n.RequestLogin(); }, devserver::Paths::Login, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginFlow flow;
    c.start(*flow.network);
    ASSERT_TRUE(flow.AwaitLogged(c.path, 1));
    ASSERT_TRUE(flow.Settle([&] { return !flow.network->_startRequest; }));  // the answer has arrived
    flow.Frame(2.0);
    if (c.clear) flow.network->Clear();
    EXPECT_EQ(flow.network->_startRequest, c.clear);
    flow.Frame(2.0);
    EXPECT_EQ(flow.Logged(c.path).size(), 1u);  // nothing before the pause is over
    flow.Frame(1.5);
    if (c.clear) {
      ASSERT_TRUE(flow.AwaitLogged(c.path, 2));
      ASSERT_TRUE(flow.Settle([&] { return !flow.network->_startRequest; }));
      flow.Frame(NetWork::PauseSeconds);
    }
    EXPECT_TRUE(flow.Settle([&] { return flow.Routines() == 0; }));
    EXPECT_EQ(flow.Logged(c.path).size(), c.clear ? 2u : 1u);
  }
}

TEST(LoginFlow, the_engine_may_end_while_an_account_switch_waits_for_its_answer) {
  // In flight: the services hold the answer back until they stop, after the engine ended.
  LoginFlow flow(R"({"network":{"/login/switch":{"neverAnswer":true}}})");
  flow.ExchangeKeys();
  if (::testing::Test::HasFatalFailure()) return;
  flow.network->RequestSwitchLogin("platform-token");
  ASSERT_TRUE(flow.Settle([&] { return flow.services.HeldAnswers() == 1; }));
  EXPECT_TRUE(flow.events.empty());
}  // the engine's routines, the switch among them, end here

}  // namespace
