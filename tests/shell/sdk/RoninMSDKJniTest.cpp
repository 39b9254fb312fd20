// RoninMSDK over the JNI bridge: our Java class of the SDK in a real JVM.
#include <gtest/gtest.h>

#include "shell/sdk/RoninMSDK.h"
#include "tests/shell/sdk/SdkFixture.h"

namespace {

using SdkBridge = sdktest::SdkBridge;

TEST_F(SdkBridge, ronin_sdk_over_jni_answers_texts_and_its_request_is_answered_by_callback) {
  java::SdkProfile profile;
  profile.logUrl = "http://127.0.0.1:6/sdk-log";
  profile.wifiName = "Jni";
  InstallJniSdk(SHELL_SDK_CLASS_PATH, profile, std::string(kSdkCallbackObject), {"-Xmx64m"});
  EXPECT_EQ(RoninMSDK::GetLogUrl(), "http://127.0.0.1:6/sdk-log");
  // The profile sets no configuration URL or device id, so these two answers are fallbacks.
  EXPECT_EQ(RoninMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config");
  EXPECT_EQ(RoninMSDK::GetUUID(), "engine-device");
  RoninMSDK::GetWifiName();
  // The name returns as a message to the callback object, so frames must run before it arrives.
  ASSERT_TRUE(StepUntil([&] { return !dispatches.empty(); }));
  EXPECT_EQ(GameConfig::self().WifiName, "Jni");
  // The answer is dispatched on the test's own thread.
  EXPECT_EQ(dispatches.front().thread, std::this_thread::get_id());
}

}  // namespace
