// The launch's handler of the RSA-key answer: a refused answer, and one that says yes but holds no
// key, end with the RSA tip and start no DES-key exchange.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/engine/Log.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/launch/GameStart.h"
#include "shell/net/NetWork.h"
#include "support/EngineFixture.h"

namespace {

class RsaAnswer : public testing_support::EngineFixture {
 protected:
  RsaAnswer() {
    I18NFramework::I18NModule::InitStrDict({{"70000211", "no key came"}, {"40003", "token refused"}});
    // The launch component stays inactive, so its launch does not run; its handler is called
    // as the bus would call it.
    engine::Entity& launch = engine.CreateEntity("GameStart");
    launch.SetActive(false);
    start = &launch.AddComponent<GameStart>();
    network = &engine.CreateEntity("NetWork").AddComponent<NetWork>();
    Step();
    EventMgr::Event().addEventListener(EventMId::OnOpenGameDualTipUI, onTip);
  }
  ~RsaAnswer() override { EventMgr::Event().removeEventListener(EventMId::OnOpenGameDualTipUI, onTip); }

  void Answer(const std::string& body) {
    CEvent event(0, "CallBackMessageEncryption", core::Value::ListOf(body, false), &EventMgr::Event());
    start->CallBackMessageEncryption(event);
  }

  GameStart* start = nullptr;
  NetWork* network = nullptr;
  std::optional<TipRequest> tip;
  const DataEventHandlerFunction onTip{[this](CEvent& e) { tip = ReadTipRequest(e.data()); }};
};

TEST_F(RsaAnswer, a_refused_answer_or_one_without_a_key_shows_the_rsa_tip_and_sends_no_des_key) {
  struct Case {
    const char* body;
    const char* message;
    bool logged;  // the log names the missing key
  };
  const Case cases[] = {
      {R"({"state":40003})", "token refused", false},
      {R"({"state":0,"data":""})", "no key came", true},
      {R"({"state":0})", "no key came", true},
      {R"({"state":0,"data":null})", "no key came", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    engine::ScopedLogCapture log;
    tip.reset();
    GameConfig::self().RsaKey.clear();
    Answer(c.body);
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(tip->state, LoadTipState::RsaTimeout);
    EXPECT_EQ(tip->message, c.message);
    EXPECT_FALSE(network->_startRequestSendDes);
    EXPECT_TRUE(GameConfig::self().RsaKey.empty());
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "the RSA-key answer has state 0 but no key"), c.logged ? 1u : 0u);
  }
}

}  // namespace
