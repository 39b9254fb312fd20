// TalvoSDKManager.AndroidCallBack: the device check, the Wi-Fi name, the pass-on event, and the
// messages that are rejected.
#include <gtest/gtest.h>

#include "shell/common/LoadTipState.h"
#include "tests/shell/sdk/SdkFixture.h"

namespace {

using sdktest::Texts;

class AndroidCallBack : public sdktest::SdkFixture {
 protected:
  // Sets the limits for the device check, code 7: the third field of a message is compared with
  // 600 and the fourth with 29. Tests that need other limits overwrite them.
  void SetUp() override {
    GameConfig::self().NeedMemery = 600;
    GameConfig::self().NeedSdkVersion = 29;
  }
};

TEST_F(AndroidCallBack, the_first_manager_is_the_single_instance) {
  EXPECT_EQ(TalvoSDKManager::Instance(), manager);
  // Adding another manager succeeds but does not replace the registered one.
  auto& second = engine.CreateEntity("Other").AddComponent<TalvoSDKManager>();
  EXPECT_EQ(TalvoSDKManager::Instance(), manager);
  EXPECT_NE(&second, manager);
}

TEST_F(AndroidCallBack, device_check_dispatches_its_outcome_then_the_fields) {
  struct Case {
    const char* message;
    std::vector<std::string> events;
    const char* tipText;  // nullptr: no tip
    LoadTipState tipState;
  };
  const std::string pass(EventMId::OnCheckMemerySdkBack), tip(EventMId::OnOpenGameDualTipUI),
      fields(EventMId::OnAndroidCallBack);
  // A value equal to its limit passes, as 600 and 29 do. When both are too low, as with 100 and
  // 20, the memory tip alone is sent, so memory is judged first. Spaces around a number and a
  // leading plus sign are accepted.
  const Case cases[] = {
      {"x,7,600,29", {pass, fields}, nullptr, {}},
      {"x,7,599,33", {tip, fields}, "Memory is below 6GB, unable to run games", LoadTipState::NeedMemery},
      {"x,7,800,28", {tip, fields}, "Android Version is below 10, unable to run games", LoadTipState::SdkVersion},
      {"x,7,100,20", {tip, fields}, "Memory is below 6GB, unable to run games", LoadTipState::NeedMemery},
      {"x,7, +600 ,29", {pass, fields}, nullptr, {}},
  };
  for (const Case& c : cases) {
    dispatches.clear();
    manager->AndroidCallBack(c.message);
    EXPECT_EQ(Names(), c.events) << c.message;
    // Stops the test on a wrong count, because the first and last dispatches are read below.
    ASSERT_EQ(dispatches.size(), c.events.size());
    if (c.tipText) {
      const core::Value& payload = dispatches[0].data;
      ASSERT_NE(payload.AsList(), nullptr);
      EXPECT_EQ(Texts(payload), (std::vector<std::string>{"Tips", c.tipText,
                                                          std::string(core::EnumName(c.tipState))}));
      // The text comparison above sees just the enum's name; this checks that the payload carries
      // the typed value.
      EXPECT_EQ(payload.AsList()->at(2).AsEnum<LoadTipState>(), c.tipState) << c.message;
    } else {
      EXPECT_TRUE(dispatches[0].data.IsNull());
    }
    // The fields event comes last and carries the four fields of the message, whether or not the
    // check passed.
    EXPECT_EQ(Texts(dispatches.back().data).size(), 4u);
  }
}

TEST_F(AndroidCallBack, device_check_logs_what_it_received_against_the_limits) {
  engine.GetDevice().model = "Phone 7";
  manager->AndroidCallBack("x,7,600,29");
  std::vector<std::string> info;
  for (const auto& line : log.Lines())
    if (line.level == engine::LogLevel::Info) info.push_back(line.text);
  // Three lines in a fixed order: the received memory with its limit, the received version with
  // its limit, then the model, which comes from the engine's device and not from the message.
  EXPECT_EQ(info, (std::vector<std::string>{"收到设备内存大小为600 最低的大小为600",
                                            "收到设备版本为29 最低的大小为29",
                                            "收到设备型号为Phone 7"}));
  // The raw message is logged at error level even when it is valid, so one error line is normal
  // for a good message.
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "TalvoSDKManager AndroidCallBack----》》 data = x,7,600,29"),
            1u);
}

TEST_F(AndroidCallBack, limits_are_read_at_each_answer) {
  GameConfig::self().NeedMemery = 0;
  GameConfig::self().NeedSdkVersion = 0;
  // Zero against a limit of zero passes. The same message fails once the memory limit is 1, which
  // shows that the limits are not remembered from the first answer.
  manager->AndroidCallBack("x,7,0,0");
  EXPECT_EQ(Names().front(), EventMId::OnCheckMemerySdkBack.text()) << "both limits are 0 before the server's";
  dispatches.clear();
  GameConfig::self().NeedMemery = 1;
  manager->AndroidCallBack("x,7,0,0");
  EXPECT_EQ(Names().front(), EventMId::OnOpenGameDualTipUI.text());
}

TEST_F(AndroidCallBack, wifi_name_is_stored_up_to_its_first_comma) {
  // The message is split at every comma, so a network name that contains one is stored as its
  // first part, "Home", while the event still carries both parts.
  manager->AndroidCallBack("x,8,Home,Net");
  EXPECT_EQ(GameConfig::self().WifiName, "Home");
  ASSERT_EQ(Names(), std::vector<std::string>{std::string(EventMId::OnAndroidCallBack)});
  EXPECT_EQ(Texts(dispatches[0].data), (std::vector<std::string>{"x", "8", "Home", "Net"}));
}

TEST_F(AndroidCallBack, other_codes_are_only_passed_on) {
  struct Case {
    const char* message;
    std::vector<std::string> fields;
  };
  // A code that is no number, is empty or is too large for 32 bits is not an error here. Empty
  // fields are kept: ",," gives three, and a trailing comma adds one at the end.
  const Case cases[] = {
      {"x,abc", {"x", "abc"}},
      {",,", {"", "", ""}},
      {"x,99999999999,a", {"x", "99999999999", "a"}},
      {"x,9,7,8,", {"x", "9", "7", "8", ""}},
  };
  for (const Case& c : cases) {
    dispatches.clear();
    manager->AndroidCallBack(c.message);
    ASSERT_EQ(Names(), std::vector<std::string>{std::string(EventMId::OnAndroidCallBack)}) << c.message;
    EXPECT_EQ(Texts(dispatches[0].data), c.fields);
  }
  EXPECT_EQ(GameConfig::self().WifiName, "");
}

TEST_F(AndroidCallBack, malformed_messages_are_logged_and_dispatch_nothing) {
  struct Case {
    const char* message;
    std::size_t errorLines;  // the received message, and a rejection for a code without fields
  };
  // The first two have no code field, so just the received message is logged; the others add a
  // rejection. Memory is refused at 9223372036854775808, one above the signed 64-bit maximum, and
  // the version at 2147483648, one above the 32-bit one. Exponents such as 6e2 are refused too.
  const Case cases[] = {
      {"", 1},
      {"7", 1},
      {"x,7", 2},
      {"x,7,100", 2},
      {"x,7,abc,29", 2},
      {"x,7,600,", 2},
      {"x,7,9223372036854775808,29", 2},
      {"x,7,600,2147483648", 2},
      {"x,7,6e2,29", 2},
      {"x,8", 2},
  };
  // A known value shows that "x,8", which has no name field, leaves the stored name alone instead
  // of clearing it.
  GameConfig::self().WifiName = "Before";
  for (const Case& c : cases) {
    // A new capture for each case makes its line counts start from zero.
    engine::ScopedLogCapture lines;
    manager->AndroidCallBack(c.message);
    EXPECT_TRUE(dispatches.empty()) << c.message;
    EXPECT_EQ(lines.Count(engine::LogLevel::Error), c.errorLines) << c.message;
    // No Info line means the message was rejected before the values were logged against the
    // limits.
    EXPECT_EQ(lines.Count(engine::LogLevel::Info), 0u) << c.message;
  }
  EXPECT_EQ(GameConfig::self().WifiName, "Before");
}

TEST_F(AndroidCallBack, message_to_the_named_object_arrives_on_a_later_frame) {
  // Addresses the receiver by object and method name, as text. The message is queued, so nothing
  // may be dispatched until a frame has run.
  engine::SendMessage(std::string(kSdkCallbackObject), "AndroidCallBack", "x,8,Office");
  EXPECT_TRUE(dispatches.empty());
  Step();
  EXPECT_EQ(GameConfig::self().WifiName, "Office");
  EXPECT_EQ(Names(), std::vector<std::string>{std::string(EventMId::OnAndroidCallBack)});
}

}  // namespace
