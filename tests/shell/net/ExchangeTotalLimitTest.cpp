// The total bound of the server exchanges: an answer that drips a byte a second never stalls, so
// only the bound from the request ends it. The development services pace every answer to one
// byte a second; the exchanges (and WebRequest::Post) run with a bound of a second, over the real
// web client, so each ends in its failure well before the answer could be complete.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Log.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/net/NetWork.h"
#include "shell/net/WebRequest.h"
#include "support/LoopbackServices.h"

namespace {

constexpr double kTotalSeconds = 1;

// The services' answers all come at one byte a second; every tip request on the bus is recorded
// as "event kind: message".
class DrippingAnswers : public ::testing::Test, protected testing_support::LoopbackServices {
 protected:
  DrippingAnswers() : LoopbackServices(R"({"network": {"/": {"bytesPerSecond": 1}}})") {
    // A version is known, so the configuration-URL exchange goes straight to its request.
    Engine().Preferences().SetString(PrefKeys::GameConfig_ResVersionNum, "1.0.0");
    network = &Engine().CreateEntity("Services").AddComponent<NetWork>();
    network->TotalTimeOut = kTotalSeconds;
    Frame();
    EventMgr::SetDispatchObserver([this](std::int32_t, std::string_view name, const core::Value& payload) {
      const core::Value::List* items = payload.AsList();
      if (items && items->size() == 3)
        tips.push_back(std::string(name) + " " + (*items)[2].ToString() + ": " + (*items)[1].ToString());
    });
  }
  ~DrippingAnswers() override { EventMgr::SetDispatchObserver({}); }

  engine::ScopedLogCapture log;
  std::vector<std::string> tips;
  NetWork* network = nullptr;
};

TEST_F(DrippingAnswers, every_exchange_ends_in_its_tip_once_its_total_bound_has_passed) {
  struct Case {
    const char* exchange;
    std::function<void(NetWork&)> start;
    std::string tip;
  };
  const std::vector<Case> cases = {
      {"configuration URL",
       [](NetWork& n) {
         n._startRequestGetConfigurationUrl = true;
         n.StartRoutine(n.GetConfigurationUrlRoutine());
       },
       "OnOpenGameDualTipUI ConnectionTimeout: Connection timeout"},
      {"configuration",
       [](NetWork& n) {
         n._startRequestConfiguration = true;
         n.StartRoutine(n.ConfigurationRoutine());
       },
       "OnOpenGameDualTipUI ConnectionTimeout: Connection timeout"},
      {"RSA key", [](NetWork& n) { n.RequestMessageEncryption(false); },
       "OnOpenGameDualTipUI RsaTimeout: Connection timeout"},
      {"login", [](NetWork& n) { n.RequestLogin(); },
       "ToolsShowDualTipConnectionTimeout LoginTimeout: Connection timeout"},
      {"login list",
       [](NetWork& n) {
         n._startRequest = true;
         n.StartRoutine(n.LoginJsonRoutine());
       },
       "OnOpenGameDualTipUI ConnectionTimeout: Connection timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exchange);
    tips.clear();
    const std::size_t endedBefore = log.Count(engine::LogLevel::Warning, "no complete answer within 1 s");
    c.start(*network);
    ASSERT_TRUE(Settle([&] { return !tips.empty(); })) << "the exchange is still waiting for its answer";
    EXPECT_EQ(tips, std::vector<std::string>{c.tip});
    // Ended by the total bound, not by a stall: the answer was still coming.
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, "no complete answer within 1 s"), endedBefore + 1);
  }
}

TEST_F(DrippingAnswers, a_post_of_the_asynchronous_helper_ends_as_a_connection_error_once_its_total_bound_has_passed) {
  const double saved = WebRequest::TotalSeconds;
  WebRequest::TotalSeconds = kTotalSeconds;
  auto task = WebRequest::Post(GameConfig::self().loginUrl, "{}", WebRequest::Headers{{"Content-Type", "application/json"}});
  WebRequest::TotalSeconds = saved;
  ASSERT_TRUE(Settle([&] { return task.IsDone(); })) << "the post is still waiting for its answer";
  EXPECT_EQ(task.Result().message, "ConnectionError");
  EXPECT_EQ(task.Result().code, 200);  // the answer had begun: its status line had come
}

}  // namespace
