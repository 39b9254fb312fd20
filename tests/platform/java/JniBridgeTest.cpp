// The JNI bridge against a real JVM: the probe class of these tests and the SDK stand-in class.
// Every test starts the JVM with the same settings, so the tests also pass when one process runs
// them all (a process holds one JVM; the second start joins it).
#include "platform/java/JniBridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/Log.h"
#include "platform/java/SdkProfile.h"
#include "support/JavaTestSupport.h"

namespace {

// Java's messages reach a test in two steps: the bridge hands each one to queue as a posted task,
// and running that task on the draining thread puts it into messages. A test therefore sees
// nothing in messages until it drains. The bridge is declared last and so destroyed first, while
// the queue and the log behind its Poster and Sink still exist.
class JniBridgeTest : public ::testing::Test {
 protected:
  static java::SdkProfile Profile() {
    java::SdkProfile profile;
    profile.configurationUrl = "http://127.0.0.1:8/config";
    // Holds a two-byte character, a four-byte one (U+1F4F6) and a comma, so both the encoding on
    // the way through the JVM and the comma-separated answer text are put to the test.
    profile.wifiName = "Caf\xC3\xA9 \xF0\x9F\x93\xB6,Net";
    // This is 6 * 2^30, above the largest 32-bit integer, so a step that narrowed it to an int
    // would change the answer.
    profile.totalMemory = 6442450944;
    profile.sdkLevel = 29;
    profile.availableMemory = 1536.0f;
    return profile;
  }

  void SetUp() override { bridge = java::JniBridge::StartDesktop(Settings(), {queue.Poster(), messages.Sink()}); }

  // The settings every test starts the JVM with.
  static java::JniBridge::Jvm Settings() {
    java::JniBridge::Jvm jvm;
    jvm.classPath = std::string(SHELL_SDK_CLASS_PATH) + ":" + PROBE_JAR;
    jvm.options = java::ToJvmProperties(Profile(), {"SDKObject", "OnAnswer"});
    jvm.options.push_back("-Xmx64m");
    // The jar is named in a property and kept off the class path on purpose: the class loader test
    // needs classes that the system class loader cannot find.
    jvm.options.push_back(std::string("-Dprobe.hiddenJar=") + HIDDEN_JAR);
    return jvm;
  }

  // Waits (bounded) for Java's message to be posted, then runs one frame on this thread.
  void DeliverOne() {
    // A failed ASSERT leaves this helper only and the calling test goes on, so tests check the
    // size of messages before they index it.
    ASSERT_TRUE(queue.WaitForPost()) << "no message from Java";
    // Exactly one task may be waiting, so an answer that was posted twice by now fails here.
    EXPECT_EQ(queue.Drain(), 1u);
  }

  javatest::FrameQueue queue;
  javatest::MessageLog messages;
  std::shared_ptr<java::JniBridge> bridge;
};

TEST_F(JniBridgeTest, text_members_return_utf8_and_null_gives_empty_text) {
  const java::Class probe = bridge->FindClass("probe.Probe");
  EXPECT_EQ(probe.CallStaticString("version"), "probe 1");
  const java::Object object = probe.CallStaticObject("make");
  ASSERT_FALSE(object.IsNull());
  // JNI's own UTF functions use a modified form, in which a character above U+FFFF takes six bytes
  // as two surrogates. The four bytes expected here for U+1F30D show that the bridge converts to
  // standard UTF-8.
  EXPECT_EQ(object.CallString("greet"), "h\xC3\xA9llo probe \xF0\x9F\x8C\x8D");
  // A null text cannot be told from an empty one by the caller, while a null object stays visible
  // through IsNull, as the last check shows.
  EXPECT_EQ(object.CallString("missing"), "");
  EXPECT_EQ(object.GetClass().Name(), "probe.Probe");
  EXPECT_TRUE(probe.CallStaticObject("nothing").IsNull());
}

TEST_F(JniBridgeTest, float_and_void_members_are_called) {
  const java::Class probe = bridge->FindClass("probe.Probe");
  EXPECT_FLOAT_EQ(probe.CallStaticFloat("ratio"), 0.25f);
  const java::Object object = probe.CallStaticObject("make");
  EXPECT_FLOAT_EQ(object.CallFloat("half"), 0.5f);
  EXPECT_NO_THROW(object.CallVoid("touch"));
}

TEST_F(JniBridgeTest, static_call_answers_later_on_the_main_thread) {
  bridge->FindClass("probe.Probe").CallStaticVoid("ping");
  // The call has returned, but its answer comes from another Java thread and is only posted, so it
  // has to be waited for and drained.
  DeliverOne();
  ASSERT_EQ(messages.messages.size(), 1u);
  const javatest::Message& message = messages.messages[0];
  EXPECT_EQ(message.objectName, "Receiver");
  EXPECT_EQ(message.method, "OnPing");
  EXPECT_EQ(message.text, "pong from probe-answer") << "sent from a Java thread of its own";
  EXPECT_EQ(message.thread, std::this_thread::get_id()) << "delivered on the draining thread";
}

TEST_F(JniBridgeTest, java_exceptions_reach_the_caller_and_are_cleared) {
  const java::Class probe = bridge->FindClass("probe.Probe");
  const java::Object object = probe.CallStaticObject("make");
  try {
    object.CallVoid("fail");
    FAIL() << "the Java exception must reach the caller";
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.IllegalStateException");
    EXPECT_EQ(e.Message(), "probe failure");
    // The text of what() is the Java class, a colon with a space, then the Java message.
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: probe failure");
  }
  try {
    probe.CallStaticVoid("staticFail");
    FAIL();
  } catch (const java::Exception& e) {
    EXPECT_EQ(e.JavaClass(), "java.lang.UnsupportedOperationException");
  }
  // JNI forbids most calls while an exception is pending, so this call works only if the bridge
  // cleared the ones raised above.
  EXPECT_EQ(object.CallString("greet").substr(0, 1), "h") << "the JVM is usable afterwards";
}

TEST_F(JniBridgeTest, missing_classes_and_members_raise_java_errors) {
  // Gives the Java class of the exception, or a marker text when the call returns normally, so a
  // call that wrongly succeeds shows up as a mismatch instead of passing unnoticed.
  const auto javaClassOf = [](auto call) -> std::string {
    try {
      call();
    } catch (const java::Exception& e) {
      return e.JavaClass();
    }
    return "nothing raised";
  };
  const java::Class probe = bridge->FindClass("probe.Probe");
  const java::Object object = probe.CallStaticObject("make");
  EXPECT_EQ(javaClassOf([&] { bridge->FindClass("probe.Absent"); }),
            "java.lang.NoClassDefFoundError");
  EXPECT_EQ(javaClassOf([&] { bridge->FindClass("bad name"); }), "java.lang.NoClassDefFoundError");
  EXPECT_EQ(javaClassOf([&] { object.CallString("absent"); }), "java.lang.NoSuchMethodError");
  // The member half exists but returns a float. JNI looks methods up by name and signature
  // together, so asking for it as a text fails just like an absent name.
  EXPECT_EQ(javaClassOf([&] { object.CallString("half"); }), "java.lang.NoSuchMethodError");
  EXPECT_EQ(javaClassOf([&] { probe.CallStaticString("number"); }), "java.lang.NoSuchMethodError");
  EXPECT_EQ(javaClassOf([&] { probe.CallStaticObject("number"); }), "java.lang.NoSuchMethodError");
  // The object call has two failures: number, just above, raises NoSuchMethodError, but absent
  // raises NoSuchMethodException. Code that matches on the class has to expect both.
  EXPECT_EQ(javaClassOf([&] { probe.CallStaticObject("absent"); }),
            "java.lang.NoSuchMethodException");
  // A default-constructed Object is the null object, and calling on it raises what Java itself
  // would raise.
  EXPECT_EQ(javaClassOf([&] { java::Object().CallVoid("touch"); }),
            "java.lang.NullPointerException");
}

TEST_F(JniBridgeTest, a_second_start_joins_with_the_same_settings_and_is_refused_with_others) {
  EXPECT_NE(java::JniBridge::StartDesktop(Settings(), {queue.Poster(), messages.Sink()}), nullptr);
  // One variant differs in the class path alone and the other in a single added option, so each
  // part of the settings is shown to count in the comparison.
  java::JniBridge::Jvm otherClassPath = Settings();
  otherClassPath.classPath = PROBE_JAR;
  java::JniBridge::Jvm otherProfile = Settings();
  otherProfile.options.push_back("-Dsdk.wifiName=Elsewhere");
  for (const auto& jvm : {otherClassPath, otherProfile}) {
    try {
      java::JniBridge::StartDesktop(jvm, {queue.Poster(), messages.Sink()});
      ADD_FAILURE() << "a start with other settings joined the running JVM";
    } catch (const java::Error& e) {
      EXPECT_NE(std::string(e.what()).find("runs already with"), std::string::npos) << e.what();
    }
  }
}

TEST_F(JniBridgeTest, classes_are_found_through_the_bridges_class_loader_from_a_thread_attached_from_native_code) {
  // A loader of the Java side's own, as an application's is: the system class loader, which a
  // thread attached from native code would ask, does not see its classes.
  JNIEnv* env = nullptr;
  // GetEnv gives an environment only for a thread that is attached already. That holds here
  // because SetUp started or joined the JVM on this same thread.
  ASSERT_EQ(bridge->Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6), JNI_OK);
  // Raw JNI wants slashes in class names, whereas the bridge's FindClass takes the dotted form.
  const jclass probeClass = env->FindClass("probe/Probe");
  ASSERT_NE(probeClass, nullptr);
  const jmethodID hiddenLoader = env->GetStaticMethodID(probeClass, "hiddenLoader", "()Ljava/lang/ClassLoader;");
  const jobject loader = env->CallStaticObjectMethod(probeClass, hiddenLoader);
  ASSERT_FALSE(env->ExceptionCheck());
  java::JniBridge::Settings settings{queue.Poster(), messages.Sink()};
  // This is a local reference, which JNI allows only on the thread that made it, yet the bridge
  // built from it looks up classes on other threads below.
  settings.classLoader = loader;
  java::JniBridge withLoader(bridge->Vm(), settings);

  const auto onNativeThread = [&](java::JniBridge& which, const char* name) {
    std::string outcome;
    // The thread is joined at once, so outcome is fully written before it is read. A fresh thread
    // for each lookup means that none starts out attached to the JVM.
    std::thread([&] {
      try {
        outcome = which.FindClass(name).CallStaticString("where");
      } catch (const java::Exception& e) {
        outcome = e.JavaClass();
      }
      // A native thread that was attached must detach before it ends. The temporary class handle
      // is already gone here, as it dies at the end of its own expression.
      which.Vm()->DetachCurrentThread();
    }).join();
    return outcome;
  };
  EXPECT_EQ(onNativeThread(withLoader, "hidden.Hidden"), "hidden URLClassLoader");
  // The same name fails through the bridge without a loader of its own, which proves that the
  // success above came from the loader in the settings.
  EXPECT_EQ(onNativeThread(*bridge, "hidden.Hidden"), "java.lang.NoClassDefFoundError");
  EXPECT_EQ(onNativeThread(withLoader, "hidden.Absent"), "java.lang.NoClassDefFoundError");
}

TEST_F(JniBridgeTest, sdk_stand_in_plays_the_profile_through_the_jvm) {
  const java::Class platform = bridge->FindClass("com.quorin.sdk.MyPlatform");
  const java::Object sdk = platform.CallStaticObject("getInstance");
  ASSERT_FALSE(sdk.IsNull());
  EXPECT_EQ(sdk.CallString("GetConfigurationUrl"), "http://127.0.0.1:8/config");
  EXPECT_EQ(sdk.CallString("GetLogUrl"), "") << "an absent text is not set in the JVM";
  EXPECT_FLOAT_EQ(sdk.CallFloat("GetAvaMemory"), 1536.0f);

  sdk.GetClass().CallStaticVoid("GetWifiName");
  // Draining after each call fixes the order of the two answers, so they can be checked by index.
  DeliverOne();
  sdk.GetClass().CallStaticVoid("GetTotalMemery");
  DeliverOne();
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_EQ(messages.messages[0].objectName, "SDKObject");
  EXPECT_EQ(messages.messages[0].method, "OnAnswer");
  // The name keeps its own comma, so whoever reads an answer must not split it at every comma.
  EXPECT_EQ(messages.messages[0].text, "GetWifiName,8,Caf\xC3\xA9 \xF0\x9F\x93\xB6,Net");
  EXPECT_EQ(messages.messages[1].text, "GetTotalMemery,7,6442450944,29");

  platform.CallStaticVoid("GoStore");
  EXPECT_EQ(platform.CallStaticString("StoreVisits"), "1");
}

TEST_F(JniBridgeTest, message_after_the_bridge_closed_is_dropped_with_a_warning) {
  const java::Class probe = bridge->FindClass("probe.Probe");
  // The warning is written on the Java thread: a sink of our own signals it.
  std::mutex mutex;
  std::condition_variable warned;
  int warnings = 0;
  // The sink sees whatever is logged while it is registered, so it filters by level and text
  // before counting.
  const auto sink = engine::Log::AddSink([&](engine::LogLevel level, std::string_view text) {
    if (level != engine::LogLevel::Warning ||
        text.find("Receiver.OnPing dropped") == std::string_view::npos)
      return;
    std::lock_guard lock(mutex);
    ++warnings;
    warned.notify_all();
  });
  // The bridge goes first and the call follows, so the answer is certain to find it closed. The
  // class handle still works without it.
  bridge.reset();
  probe.CallStaticVoid("ping");
  {
    std::unique_lock lock(mutex);
    // The predicate covers a warning that came before the wait began as well as a spurious
    // wake-up. The time limit turns a missing warning into a failure instead of a hang.
    EXPECT_TRUE(warned.wait_for(lock, std::chrono::seconds(30), [&] { return warnings > 0; }));
  }
  // The sink refers to locals of this test, so it must be removed before they go out of scope.
  engine::Log::RemoveSink(sink);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(queue.Drain(), 0u);
}

}  // namespace
