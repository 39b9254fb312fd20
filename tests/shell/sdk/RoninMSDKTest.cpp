// RoninMSDK: the contract table filled from configurations, and its SDK calls over the none and
// simulated bridges with a handle of its own.
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"
#include "shell/sdk/RoninMSDK.h"
#include "shell/sdk/TalvoMSDK.h"
#include "tests/shell/sdk/SdkFixture.h"

namespace {

using SdkBridge = sdktest::SdkBridge;
// The launcher state lives beside an engine.
class RoninMSDKTable : public testing_support::EngineFixture {};

// The configuration's data record as the configuration service sends it.
SververState Configuration(const std::string& walletJson) {
  return ValueOf(json::Read<SververState>(walletJson.empty() ? "{}" : R"({"walletInfo": )" + walletJson + "}"));
}

// Each address has its own leading digit, so two swapped fields would show up in the comparison.
// The last contract is no address at all, to show that values are taken over as they come.
const char* const kFullWallet = R"({
  "bexTokenContract": "0x1000000000000000000000000000000000000001",
  "zulTokenContract": "0x2000000000000000000000000000000000000002",
  "oracleContract": "0x3000000000000000000000000000000000000003",
  "zulCounterContract": "0x4000000000000000000000000000000000000004",
  "bexCounterContract": "0x5000000000000000000000000000000000000005",
  "heroContract": "0x6000000000000000000000000000000000000006",
  "landContract": "0x7000000000000000000000000000000000000007",
  "mysteryBoxContract": "0x8000000000000000000000000000000000000008",
  "mysteryBoxWrapContract": "not checked",
  "roninConnectUrl": "wss://127.0.0.1/connect", "roninConnectPort": 8545,
  "walletQueryUrl": "http://127.0.0.1:9/query"})";

// Copies the table in its iteration order, so comparing the result checks the order of the keys as
// well as their values.
std::vector<std::pair<std::string, std::string>> Entries(const RoninMSDK::ContractTable& table) {
  return {table.begin(), table.end()};
}

TEST_F(RoninMSDKTable, is_empty_before_any_configuration) {
  EXPECT_TRUE(RoninMSDK::SlgContrackAddress->empty());
  EXPECT_EQ(RoninMSDK::FindUrlBefore, "");
}

TEST_F(RoninMSDKTable, wallet_record_gives_the_nine_keys_in_order_with_values_unchecked) {
  RoninMSDK::ApplyWalletInfo(Configuration(kFullWallet).walletInfo);
  EXPECT_EQ(Entries(*RoninMSDK::SlgContrackAddress),
            (std::vector<std::pair<std::string, std::string>>{
                {"BEX", "0x1000000000000000000000000000000000000001"},
                {"ZUL", "0x2000000000000000000000000000000000000002"},
                {"oracle", "0x3000000000000000000000000000000000000003"},
                {"zulCounter", "0x4000000000000000000000000000000000000004"},
                {"bexCounter", "0x5000000000000000000000000000000000000005"},
                {"Hero", "0x6000000000000000000000000000000000000006"},
                {"Land", "0x7000000000000000000000000000000000000007"},
                {"MysteryBox", "0x8000000000000000000000000000000000000008"},
                {"MysteryBoxWrap", "not checked"}}));
  // Find returns null for an unknown key. A known key whose field was missing gives a pointer to
  // an empty text instead.
  EXPECT_EQ(RoninMSDK::SlgContrackAddress->Find("hero"), nullptr) << "keys are case-sensitive";
  EXPECT_EQ(RoninMSDK::FindUrlBefore, "http://127.0.0.1:9/query");
  EXPECT_EQ(GameConfig::self().RoninConnectUrl, "wss://127.0.0.1/connect");
  EXPECT_EQ(GameConfig::self().RoninConnectPort, 8545);
}

TEST_F(RoninMSDKTable, a_record_without_a_field_still_has_its_key_with_an_empty_value) {
  RoninMSDK::ApplyWalletInfo(Configuration(R"({"heroContract": "0x6000000000000000000000000000000000000006"})").walletInfo);
  const auto& table = *RoninMSDK::SlgContrackAddress;
  // One field was sent, yet the table still has nine entries, so a caller must test for an empty
  // value and not for a missing key.
  EXPECT_EQ(table.size(), 9u);
  ASSERT_NE(table.Find("Land"), nullptr);
  EXPECT_EQ(*table.Find("Land"), "");
  EXPECT_EQ(*table.Find("Hero"), "0x6000000000000000000000000000000000000006");
}

TEST_F(RoninMSDKTable, a_new_record_replaces_the_whole_table_and_the_old_one_keeps_its_values) {
  RoninMSDK::ApplyWalletInfo(Configuration(kFullWallet).walletInfo);
  // Holds the current table across the next configuration. Applying a record puts a new table in
  // place and leaves this one unchanged, so a reader that keeps the pointer goes on seeing a
  // consistent set.
  const std::shared_ptr<const RoninMSDK::ContractTable> old = RoninMSDK::SlgContrackAddress;
  RoninMSDK::ApplyWalletInfo(Configuration(R"({"heroContract": "0x6600000000000000000000000000000000000066"})").walletInfo);
  EXPECT_EQ(*RoninMSDK::SlgContrackAddress->Find("Hero"), "0x6600000000000000000000000000000000000066");
  EXPECT_EQ(*RoninMSDK::SlgContrackAddress->Find("BEX"), "") << "not merged with the earlier table";
  EXPECT_EQ(*old->Find("Hero"), "0x6000000000000000000000000000000000000006");
  EXPECT_EQ(*old->Find("BEX"), "0x1000000000000000000000000000000000000001");
}

TEST_F(RoninMSDKTable, a_configuration_without_a_wallet_record_keeps_table_url_and_connection_settings) {
  RoninMSDK::ApplyWalletInfo(Configuration(kFullWallet).walletInfo);
  const auto table = RoninMSDK::SlgContrackAddress;
  RoninMSDK::ApplyWalletInfo(Configuration("").walletInfo);
  // Compares pointers: the very same table is still in place, not an equal one built again.
  EXPECT_EQ(RoninMSDK::SlgContrackAddress, table);
  EXPECT_EQ(RoninMSDK::FindUrlBefore, "http://127.0.0.1:9/query");
  EXPECT_EQ(GameConfig::self().RoninConnectUrl, "wss://127.0.0.1/connect");
  EXPECT_EQ(GameConfig::self().RoninConnectPort, 8545);
}

TEST_F(SdkBridge, ronin_sdk_without_a_platform_object_takes_the_fallbacks) {
  EXPECT_EQ(RoninMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config");
  EXPECT_EQ(RoninMSDK::GetLogUrl(), "http://127.0.0.1:1/launcher-log");
  // Without a platform object the number falls back to zero, while the URLs and the device id have
  // fallback texts.
  EXPECT_EQ(RoninMSDK::GetAvaMemory(), 0.0f);
  EXPECT_EQ(RoninMSDK::GetUUID(), "engine-device");
  // These three calls have no return value to check. They must pass without throwing, and the five
  // frames after them must bring no answer.
  RoninMSDK::GetTotalMemery();
  RoninMSDK::GetWifiName();
  RoninMSDK::GoStore();
  Step(5);
  EXPECT_TRUE(dispatches.empty());
  // The failed calls leave the shared handle null.
  EXPECT_TRUE(RoninMSDK::jo.IsNull());
}

TEST_F(SdkBridge, ronin_sdk_has_its_own_handle_and_its_answers_reach_the_callback_receiver) {
  java::SdkProfile profile;
  // The profile leaves out the configuration URL on purpose, so one getter takes its fallback
  // while the others answer from the SDK.
  profile.logUrl = "http://127.0.0.1:5/sdk-log";
  profile.uuid = "sdk-uuid";
  profile.availableMemory = 1234.5f;
  profile.totalMemory = 8000;
  profile.sdkLevel = 33;
  profile.wifiName = "Lab";
  auto sdk = InstallSimulatedSdk(profile);
  EXPECT_EQ(RoninMSDK::GetLogUrl(), "http://127.0.0.1:5/sdk-log");
  EXPECT_EQ(RoninMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config") << "absent in the profile";
  EXPECT_FLOAT_EQ(RoninMSDK::GetAvaMemory(), 1234.5f);
  EXPECT_EQ(RoninMSDK::GetUUID(), "sdk-uuid");
  // Four getters have run by now, but the instance was requested once: the handle is kept after
  // the first call.
  EXPECT_EQ(sdk->InstanceRequests(), 1);
  TalvoMSDK::GetLogUrl();
  EXPECT_EQ(sdk->InstanceRequests(), 2) << "TalvoMSDK asks for a handle of its own";

  RoninMSDK::GetTotalMemery();
  // Waits for the event that is dispatched last, so the outcome of the check is already recorded
  // when the names are compared. The reported memory and system level pass the limits, hence no
  // tip.
  ASSERT_TRUE(StepUntil([&] { return Dispatched(EventMId::OnAndroidCallBack); }, 10));
  EXPECT_EQ(Names(), (std::vector<std::string>{std::string(EventMId::OnCheckMemerySdkBack.text()),
                                               std::string(EventMId::OnAndroidCallBack.text())}));
  RoninMSDK::GetWifiName();
  // Waits for the stored name and not for an event, because the memory answer has already
  // dispatched OnAndroidCallBack and that condition would be true at once.
  ASSERT_TRUE(StepUntil([&] { return GameConfig::self().WifiName == "Lab"; }, 10));
  RoninMSDK::GoStore();
  // The store call is counted by the simulated SDK immediately, with no frame in between.
  EXPECT_EQ(sdk->StoreVisits(), 1);
}

}  // namespace
