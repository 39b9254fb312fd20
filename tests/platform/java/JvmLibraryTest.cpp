// The JVM's library is opened only when a JVM starts: a program that links the bridge but starts
// no JVM does not map it, and a library that cannot serve is refused with every place tried.
// The JNI tests (JniBridgeTest.cpp) open it for real, through a JVM start.
#include "platform/java/JvmLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/java/Bridge.h"

namespace {

TEST(JvmLibrary, is_not_mapped_by_a_program_that_starts_no_jvm) {
  // This program links the bridge and the JVM library's opener, and starts no JVM.
  EXPECT_EQ(java::CurrentBridge().Kind(), "none");
  EXPECT_EQ(dlopen("libjvm.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(JvmLibrary, a_library_that_cannot_serve_is_refused_naming_each_place_tried) {
  const std::string missing = "/nonexistent-jdk/lib/server/libjvm.so";
  const std::string notJvm = "libm.so.6";  // a real shared library without the JNI functions
  struct Case {
    std::vector<std::string> candidates;
    std::vector<std::string> named;  // what the message must hold
  };
  const Case cases[] = {
      {{missing}, {"cannot load the JVM library", "JAVA_HOME", missing}},
      {{notJvm}, {notJvm + ": no JNI_CreateJavaVM"}},
      {{missing, notJvm}, {missing + ": ", notJvm + ": no JNI_CreateJavaVM"}},
  };
  for (const Case& c : cases) {
    try {
      java::JvmLibrary::Open(c.candidates);
      ADD_FAILURE() << "opened " << c.candidates.back();
    } catch (const java::Error& error) {
      const std::string message = error.what();
      for (const std::string& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
  }
  EXPECT_EQ(dlopen("libjvm.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
