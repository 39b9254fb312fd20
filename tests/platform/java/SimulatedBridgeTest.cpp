/*
 * Exercises the two bridges that need no JVM: the one in place by default, which offers nothing to
 * call, and a simulated one that plays a single SDK class from a profile. Text and float calls
 * answer at once, with the host's callback supplying texts the profile lacks. Calls that answer by
 * message only post their answer, which arrives when the test drains enough frames. Wrong names
 * and signatures raise the exceptions Java would. The current bridge is shared by the whole
 * process, so a test that installs one has to restore the default.
 */
#include "platform/java/SimulatedBridge.h"

#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "platform/java/Bridge.h"
#include "support/JavaTestSupport.h"

namespace {

constexpr const char* kSdkClass = "com.example.sdk.Platform";

TEST(NoneBridge, gives_no_platform_object_and_nothing_to_call) {
  EXPECT_EQ(java::CurrentBridge().Kind(), "none");
  const java::Class platform = java::CurrentBridge().FindClass(kSdkClass);
  EXPECT_EQ(platform.Name(), kSdkClass);
  const java::Object object = platform.CallStaticObject("getInstance");
  // Finding the class and asking for its instance both succeed here; the lack of a platform shows
  // first as a null object, and raises only once something is called on it.
  EXPECT_TRUE(object.IsNull());
  try {
    object.CallString("GetUUID");
    FAIL() << "a call on the null object must raise";
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.NullPointerException");
  }
  EXPECT_THROW(platform.CallStaticVoid("GoStore"), java::Error);
  EXPECT_THROW(java::Class().CallStaticVoid("GoStore"), java::Error);
}

TEST(NoneBridge, installing_nothing_restores_it) {
  auto queue = std::make_shared<javatest::FrameQueue>();
  java::InstallBridge(std::make_shared<java::SimulatedBridge>(
      java::SdkProfile{}, java::SimulatedBridge::Settings{kSdkClass, {}, queue->Poster(), {}, {}}));
  EXPECT_EQ(java::CurrentBridge().Kind(), "simulated");
  // InstallBridge returns the bridge it replaces. Passing null brings the default back, which
  // other tests in this process count on.
  const auto previous = java::InstallBridge(nullptr);
  EXPECT_EQ(previous->Kind(), "simulated");
  EXPECT_EQ(java::CurrentBridge().Kind(), "none");
}

// Runs a simulated bridge on a hand-driven frame queue and records both the delivered messages and
// the members the host was asked for. The bridge is used directly and never installed as the
// current one.
class SimulatedSdk : public ::testing::Test {
 protected:
  std::shared_ptr<java::SimulatedBridge> Open(java::SdkProfile profile) {
    java::SimulatedBridge::Settings settings;
    settings.className = kSdkClass;
    settings.target = {"SDKObject", "OnAnswer"};
    settings.post = queue.Poster();
    settings.deliver = messages.Sink();
    // The callback refers to the fixture, so a bridge must not be used after the fixture is gone.
    // With hostValue at v2, a request for GetLogUrl gives host:GetLogUrl:v2.
    settings.hostText = [this](std::string_view member) {
      hostAsked.emplace_back(member);
      return "host:" + std::string(member) + ":" + hostValue;
    };
    return std::make_shared<java::SimulatedBridge>(std::move(profile), std::move(settings));
  }

  // Drains frames until a message arrives; returns the frame it arrived in (1 = next frame).
  int FramesUntilMessage(int limit = 20) {
    for (int frame = 1; frame <= limit; ++frame) {
      queue.Drain();
      if (!messages.messages.empty()) return frame;
    }
    return 0;
  }

  javatest::FrameQueue queue;
  javatest::MessageLog messages;
  std::vector<std::string> hostAsked;
  std::string hostValue = "v1";
};

TEST_F(SimulatedSdk, answers_texts_and_float_from_the_profile) {
  java::SdkProfile profile;
  profile.configurationUrl = "http://127.0.0.1:1/config.json";
  profile.reqConfigurationUrl = "http://127.0.0.1:1/req";
  profile.logUrl = "http://127.0.0.1:1/log";
  profile.uuid = "uuid-7";
  profile.availableMemory = 2048.5f;
  auto bridge = Open(profile);
  const java::Object sdk = bridge->FindClass(kSdkClass).CallStaticObject("getInstance");
  ASSERT_FALSE(sdk.IsNull());
  EXPECT_EQ(sdk.CallString("GetConfigurationUrl"), "http://127.0.0.1:1/config.json");
  EXPECT_EQ(sdk.CallString("GetReqConfigurationUrl"), "http://127.0.0.1:1/req");
  EXPECT_EQ(sdk.CallString("GetLogUrl"), "http://127.0.0.1:1/log");
  EXPECT_EQ(sdk.CallString("GetUUID"), "uuid-7");
  EXPECT_FLOAT_EQ(sdk.CallFloat("GetAvaMemory"), 2048.5f);
  EXPECT_EQ(sdk.GetClass().Name(), kSdkClass);
  // The profile sets each text asked for above, so the host must not be consulted.
  EXPECT_TRUE(hostAsked.empty());
  EXPECT_EQ(bridge->InstanceRequests(), 1);
}

TEST_F(SimulatedSdk, absent_texts_are_the_hosts_value_at_the_time_of_the_call) {
  auto bridge = Open(java::SdkProfile{});
  const java::Object sdk = bridge->FindClass(kSdkClass).CallStaticObject("getInstance");
  EXPECT_EQ(sdk.CallString("GetConfigurationUrl"), "host:GetConfigurationUrl:v1");
  // Changing the value between two calls shows that the text is fetched during the call, not
  // stored when the bridge was opened.
  hostValue = "v2";
  EXPECT_EQ(sdk.CallString("GetLogUrl"), "host:GetLogUrl:v2");
  EXPECT_EQ(sdk.CallString("GetUUID"), "host:GetUUID:v2");
  EXPECT_EQ(hostAsked, (std::vector<std::string>{"GetConfigurationUrl", "GetLogUrl", "GetUUID"}));
}

TEST_F(SimulatedSdk, callback_answers_reach_the_target_after_the_configured_frames) {
  struct Case {
    int answerAfterFrames;
    int expectedFrame;
  };
  // Delays of 0 and 1 both arrive with the first drain, because an answer is posted even when no
  // delay is set. A delay of 3 stays out of the first two drains and arrives with the third.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    // Without this, the previous round's message would end the frame count at 1.
    messages.messages.clear();
    java::SdkProfile profile;
    profile.totalMemory = 6442450944;
    profile.sdkLevel = 29;
    profile.answerAfterFrames = c.answerAfterFrames;
    auto bridge = Open(profile);
    bridge->FindClass(kSdkClass).CallStaticVoid("GetTotalMemery");
    EXPECT_TRUE(messages.messages.empty()) << "an answer never arrives inside the call";
    EXPECT_EQ(FramesUntilMessage(), c.expectedFrame) << c.answerAfterFrames;
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].objectName, "SDKObject");
    EXPECT_EQ(messages.messages[0].method, "OnAnswer");
    EXPECT_EQ(messages.messages[0].text, "GetTotalMemery,7,6442450944,29");
  }
}

TEST_F(SimulatedSdk, wifi_answer_carries_the_name_as_is_and_store_visits_count) {
  java::SdkProfile profile;
  profile.wifiName = "Home,Net";
  auto bridge = Open(profile);
  const java::Class sdk = bridge->FindClass(kSdkClass);
  sdk.CallStaticVoid("GetWifiName");
  ASSERT_GT(FramesUntilMessage(), 0);
  EXPECT_EQ(messages.messages[0].text, "GetWifiName,8,Home,Net");

  engine::ScopedLogCapture log;
  sdk.CallStaticVoid("GoStore");
  EXPECT_EQ(bridge->StoreVisits(), 1);
  EXPECT_EQ(log.Count(engine::LogLevel::Info, "store page"), 1u);
  EXPECT_EQ(queue.Drain(), 0u) << "the store visit answers nothing";
}

TEST_F(SimulatedSdk, unknown_classes_and_members_raise_as_java_does) {
  auto bridge = Open(java::SdkProfile{});
  try {
    bridge->FindClass("com.example.Other");
    FAIL();
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.NoClassDefFoundError");
    // The message holds the name with slashes, the form the JVM uses in this error, though the
    // lookup was made with dots.
    EXPECT_EQ(e.Message(), "com/example/Other");
  }
  const java::Class sdk = bridge->FindClass(kSdkClass);
  const java::Object object = sdk.CallStaticObject("getInstance");
  // False covers both a call that raised nothing and one that raised another Java class.
  const auto raisesNoSuchMethod = [](auto call) {
    try {
      call();
    } catch (const java::Exception& e) {
      return e.JavaClass() == "java.lang.NoSuchMethodError";
    }
    return false;
  };
  EXPECT_TRUE(raisesNoSuchMethod([&] { sdk.CallStaticObject("create"); }));
  // From here on the names do exist but are asked for in the wrong form, either with another
  // return type or as static instead of instance members. Each combination has to fail as an
  // unknown name does.
  EXPECT_TRUE(raisesNoSuchMethod([&] { sdk.CallStaticString("GetTotalMemery"); }));
  EXPECT_TRUE(raisesNoSuchMethod([&] { sdk.CallStaticVoid("GetConfigurationUrl"); }));
  EXPECT_TRUE(raisesNoSuchMethod([&] { sdk.CallStaticFloat("GetAvaMemory"); }));
  EXPECT_TRUE(raisesNoSuchMethod([&] { object.CallFloat("GetUUID"); }));
  EXPECT_TRUE(raisesNoSuchMethod([&] { object.CallString("GetAvaMemory"); }));
  EXPECT_TRUE(raisesNoSuchMethod([&] { object.CallVoid("GoStore"); }));
}

TEST_F(SimulatedSdk, answer_pending_when_the_bridge_closes_is_dropped) {
  auto bridge = Open(java::SdkProfile{});
  const java::Class sdk = bridge->FindClass(kSdkClass);
  sdk.CallStaticVoid("GetWifiName");
  // The answer is already posted at this point. Its task stays in the queue, and running it in the
  // frames below must deliver nothing.
  bridge.reset();
  EXPECT_EQ(FramesUntilMessage(5), 0);
  EXPECT_TRUE(sdk.CallStaticObject("getInstance")) << "handles outlive the bridge";
}

}  // namespace
