// TalvoMSDK and TalvoSDKManager over the JNI bridge: our Java class of the SDK in a real JVM,
// answering from a Java thread of its own. Each test runs in a process of its own, so each starts
// its JVM with the system properties it needs.
#include <gtest/gtest.h>

#include "shell/sdk/TalvoMSDK.h"
#include "tests/shell/sdk/SdkFixture.h"

namespace {

using SdkBridge = sdktest::SdkBridge;

TEST_F(SdkBridge, jni_sdk_answers_texts_and_its_callback_reaches_the_main_thread) {
  java::SdkProfile profile;
  profile.reqConfigurationUrl = "http://127.0.0.1:3/req";
  profile.totalMemory = 8000;
  profile.sdkLevel = 33;
  // The last letter takes two bytes in UTF-8. The same two bytes must come back after the trip
  // through a Java string.
  profile.wifiName = "Caf\xC3\xA9";
  InstallJniSdk(SHELL_SDK_CLASS_PATH, profile, std::string(kSdkCallbackObject), {"-Xmx64m"});
  EXPECT_EQ(TalvoMSDK::GetReqConfigurationUrl(), "http://127.0.0.1:3/req");
  EXPECT_EQ(TalvoMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config")
      << "an absent URL is the launcher's value";
  EXPECT_EQ(TalvoSDKManager::GetUUID(), "engine-device");

  TalvoMSDK::GetTotalMemery();
  // The check's outcome is dispatched before OnAndroidCallBack, so waiting for the later event
  // guarantees that front() is the outcome. 8000 and 33 are above the limits 6000 and 29, hence a
  // pass.
  ASSERT_TRUE(StepUntil([&] { return Dispatched(EventMId::OnAndroidCallBack); }));
  EXPECT_EQ(dispatches.front().name, EventMId::OnCheckMemerySdkBack.text());
  EXPECT_EQ(dispatches.front().thread, std::this_thread::get_id());

  // Without this the wait below would end at once on the events of the memory check.
  dispatches.clear();
  TalvoMSDK::GetWifiName();
  ASSERT_TRUE(StepUntil([&] { return !dispatches.empty(); }));
  EXPECT_EQ(GameConfig::self().WifiName, "Caf\xC3\xA9");

  TalvoMSDK::GoStore();
  // GoStore sends no answer, so the visit is counted on the Java side and read back, as text,
  // through the handle's class.
  EXPECT_EQ(TalvoMSDK::jo.GetClass().CallStaticString("StoreVisits"), "1");
}

// A null instance is not stored as the handle. The first two calls therefore fall back to the
// launcher's URL, and the third asks again and keeps what it gets.
TEST_F(SdkBridge, jni_sdk_not_ready_is_asked_again_on_every_call) {
  InstallJniSdk(SHELL_SDK_CLASS_PATH, java::SdkProfile{}, std::string(kSdkCallbackObject),
                {"-Dsdk.nullInstances=2", "-Dsdk.logUrl=http://127.0.0.1:4/sdk-log"});
  EXPECT_EQ(TalvoMSDK::GetLogUrl(), "http://127.0.0.1:1/launcher-log");
  EXPECT_EQ(TalvoMSDK::GetLogUrl(), "http://127.0.0.1:1/launcher-log");
  EXPECT_TRUE(TalvoMSDK::jo.IsNull());
  EXPECT_EQ(TalvoMSDK::GetLogUrl(), "http://127.0.0.1:4/sdk-log") << "the third getInstance answers";
  EXPECT_FALSE(TalvoMSDK::jo.IsNull());
}

TEST_F(SdkBridge, jni_errors_reach_the_caller_of_the_bridge_operation) {
  InstallJniSdk(SHELL_SDK_CLASS_PATH, java::SdkProfile{}, std::string(kSdkCallbackObject),
                {"-Dsdk.failMember=GetLogUrl"});
  try {
    TalvoMSDK::GetLogUrl();
    FAIL() << "the Java exception must reach the caller";
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.IllegalStateException");
    EXPECT_EQ(e.Message(), "GetLogUrl failed in the SDK");
  }
  // Only the named member fails. An ordinary answer right after it shows that no Java exception
  // was left pending, which would disturb further JNI calls.
  EXPECT_EQ(TalvoMSDK::GetConfigurationUrl(), "http://127.0.0.1:1/launcher-config");

  // This has to come before the first GetUUID, because a handle already obtained would make the
  // class name irrelevant.
  TalvoSDKManager::JAVA_CLASS = "com.quorin.sdk.Absent";
  try {
    TalvoSDKManager::GetUUID();
    FAIL() << "a missing class must reach the caller";
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.NoClassDefFoundError");
  }
}

}  // namespace
