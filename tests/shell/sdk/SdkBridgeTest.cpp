// TalvoMSDK and TalvoSDKManager's static operations without a platform object and with the
// simulated SDK: the fallbacks, the lazy handles, and the callbacks through the engine.
#include <gtest/gtest.h>

#include "shell/common/GameTools.h"
#include "shell/sdk/TalvoMSDK.h"
#include "tests/shell/sdk/SdkFixture.h"

namespace {

using SdkBridge = sdktest::SdkBridge;

// The expected URLs are config.url, getUrl and logServer as the SdkBridge constructor set them,
// and the UUID is the engine's deviceId. Free memory has no launcher value to stand in for it, so
// it reads 0.
TEST_F(SdkBridge, without_a_platform_object_every_operation_takes_its_fallback) {
  EXPECT_EQ(TalvoMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config");
  EXPECT_EQ(TalvoMSDK::GetReqConfigurationUrl(), "http://127.0.0.1:1/launcher-req");
  EXPECT_EQ(TalvoMSDK::GetLogUrl(), "http://127.0.0.1:1/launcher-log");
  EXPECT_EQ(TalvoMSDK::GetAvaMemory(), 0.0f);
  EXPECT_EQ(TalvoSDKManager::GetUUID(), "engine-device");
  // These three return nothing to compare. Five frames give a late answer time to arrive, and the
  // recorder must still be empty.
  TalvoMSDK::GetTotalMemery();
  TalvoMSDK::GetWifiName();
  TalvoMSDK::GoStore();
  Step(5);
  EXPECT_TRUE(dispatches.empty());
  EXPECT_TRUE(TalvoMSDK::jo.IsNull());
  EXPECT_TRUE(TalvoSDKManager::jo.IsNull());
}

TEST_F(SdkBridge, each_class_obtains_its_handle_once_and_keeps_it) {
  auto sdk = InstallSimulatedSdk(java::SdkProfile{});
  TalvoMSDK::GetLogUrl();
  TalvoMSDK::GetAvaMemory();
  TalvoMSDK::GoStore();
  // Three different operations make one request: the first stores the handle in TalvoMSDK::jo and
  // the others reuse it.
  EXPECT_EQ(sdk->InstanceRequests(), 1);
  TalvoSDKManager::GetUUID();
  TalvoSDKManager::GetUUID();
  EXPECT_EQ(sdk->InstanceRequests(), 2) << "TalvoSDKManager has a handle of its own";
  EXPECT_EQ(sdk->StoreVisits(), 1);
  EXPECT_FALSE(TalvoMSDK::jo.IsNull());
}

TEST_F(SdkBridge, simulated_sdk_answers_from_its_profile_and_absent_urls_are_the_launchers) {
  java::SdkProfile profile;
  profile.configurationUrl = "http://127.0.0.1:2/offline/config.json";
  profile.uuid = "sdk-uuid";
  profile.availableMemory = 3000.5f;
  InstallSimulatedSdk(profile);
  EXPECT_EQ(TalvoMSDK::GetConfigurationUrl(), "http://127.0.0.1:2/offline/config.json");
  EXPECT_EQ(TalvoMSDK::GetReqConfigurationUrl(), "http://127.0.0.1:1/launcher-req");
  // The log URL is absent from the profile. Changing logServer only now shows that the fallback is
  // read from GameConfig at the call, not copied when the SDK was installed.
  GameConfig::self().logServer = "http://127.0.0.1:1/changed-log";
  EXPECT_EQ(TalvoMSDK::GetLogUrl(), "http://127.0.0.1:1/changed-log");
  EXPECT_FLOAT_EQ(TalvoMSDK::GetAvaMemory(), 3000.5f);
  EXPECT_EQ(TalvoSDKManager::GetUUID(), "sdk-uuid");
}

TEST_F(SdkBridge, simulated_device_check_on_android_passes_or_tips) {
  struct Case {
    std::int64_t totalMemory;
    std::int32_t sdkLevel;
    std::string_view outcome;
  };
  // The fixture's limits are 6000 and 29, and both are inclusive: 6000 with 29 passes, 5999 fails
  // on memory despite level 33, and 8000 fails on level 28.
  const Case cases[] = {{6000, 29, EventMId::OnCheckMemerySdkBack},
                        {5999, 33, EventMId::OnOpenGameDualTipUI},
                        {8000, 28, EventMId::OnOpenGameDualTipUI}};
  engine.Application().platform = "Android";
  for (const Case& c : cases) {
    java::SdkProfile profile;
    profile.totalMemory = c.totalMemory;
    profile.sdkLevel = c.sdkLevel;
    profile.answerAfterFrames = 3;
    InstallSimulatedSdk(profile);
    // A handle once obtained is kept, so one left from the previous case would go on answering
    // with that case's memory and level.
    TalvoMSDK::jo = {};  // a fresh handle on this profile's SDK
    dispatches.clear();
    GameTools().CheckTotalMemery();
    Step(3);
    EXPECT_TRUE(dispatches.empty()) << "the SDK sends in frame 3, the engine delivers after";
    Step();
    // The outcome is dispatched first and the callback's own list payload second. The assertion
    // also guards the indexing below.
    ASSERT_EQ(dispatches.size(), 2u) << c.totalMemory;
    EXPECT_EQ(dispatches[0].name, c.outcome) << c.totalMemory;
    EXPECT_EQ(sdktest::Texts(dispatches[1].data),
              (std::vector<std::string>{"GetTotalMemery", "7", std::to_string(c.totalMemory),
                                        std::to_string(c.sdkLevel)}));
  }
}

// Zero instance requests mean that the platform is decided on before a handle is even asked for.
TEST_F(SdkBridge, memory_check_off_android_asks_nothing) {
  engine.Application().platform = "LinuxPlayer";
  auto sdk = InstallSimulatedSdk(java::SdkProfile{});
  GameTools().CheckTotalMemery();
  Step(5);
  EXPECT_EQ(sdk->InstanceRequests(), 0);
  EXPECT_TRUE(dispatches.empty());
}

TEST_F(SdkBridge, simulated_wifi_answer_sets_the_wifi_name) {
  java::SdkProfile profile;
  profile.wifiName = "Lab";
  InstallSimulatedSdk(profile);
  TalvoMSDK::GetWifiName();
  ASSERT_TRUE(StepUntil([&] { return !dispatches.empty(); }, 10));
  EXPECT_EQ(GameConfig::self().WifiName, "Lab");
}

}  // namespace
