/*
 * Checks how an SDK profile is parsed from JSON text, read from a file and turned into JVM
 * options. Parsing and reading return a result that holds either a profile or an error text, so
 * the tests check ok() before they use the profile and compare error texts in full. A text that is
 * not set is followed through both ends: it stays absent after parsing and produces no option.
 */
#include "platform/java/SdkProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

TEST(SdkProfile, every_key_is_read_and_absent_texts_stay_absent) {
  const auto full = java::ParseSdkProfile(R"({
    "configurationUrl": "http://127.0.0.1:9/cfg", "reqConfigurationUrl": "http://127.0.0.1:9/req",
    "logUrl": "http://127.0.0.1:9/log", "totalMemory": 6442450944, "availableMemory": 1.5,
    "sdkLevel": 29, "wifiName": "Home", "uuid": "device-1", "answerAfterFrames": 5})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->configurationUrl, "http://127.0.0.1:9/cfg");
  EXPECT_EQ(full->reqConfigurationUrl, "http://127.0.0.1:9/req");
  EXPECT_EQ(full->logUrl, "http://127.0.0.1:9/log");
  EXPECT_EQ(full->totalMemory, 6442450944);
  EXPECT_FLOAT_EQ(full->availableMemory, 1.5f);
  EXPECT_EQ(full->sdkLevel, 29);
  EXPECT_EQ(full->wifiName, "Home");
  EXPECT_EQ(full->uuid, "device-1");
  EXPECT_EQ(full->answerAfterFrames, 5);

  const auto device = java::ParseSdkProfile(R"({"sdkLevel": 28, "logUrl": null})");
  ASSERT_TRUE(device.ok()) << device.error();
  EXPECT_FALSE(device->configurationUrl);
  // An explicit null counts the same as a missing key.
  EXPECT_FALSE(device->logUrl);
  EXPECT_FALSE(device->uuid);
  EXPECT_EQ(device->sdkLevel, 28);
  // Compared with a default-constructed profile, not with a number, so the default can change
  // without touching this test.
  EXPECT_EQ(device->totalMemory, java::SdkProfile{}.totalMemory);
}

TEST(SdkProfile, bad_files_are_errors_that_name_the_key) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The numbers sit just outside their ranges: 2147483648 is one above the largest signed 32-bit
  // integer, and 18446744073709551615 fits 64 bits only when unsigned. Fractions and numbers
  // written as texts are refused, not converted.
  const Case cases[] = {
      {R"({"wifi": "x"})", "unknown key \"wifi\""},
      {R"({"sdkLevel": 2147483648})", "\"sdkLevel\" must be an integer of 32 bits"},
      {R"({"sdkLevel": "29"})", "\"sdkLevel\" must be an integer of 32 bits"},
      {R"({"totalMemory": 1.5})", "\"totalMemory\" must be an integer of 64 bits"},
      {R"({"totalMemory": 18446744073709551615})", "\"totalMemory\" must be an integer of 64 bits"},
      {R"({"availableMemory": "1"})", "\"availableMemory\" must be a number"},
      {R"({"uuid": 7})", "\"uuid\" must be a text"},
      {R"({"answerAfterFrames": -1})", "\"answerAfterFrames\" must not be negative"},
      {R"([1, 2])", "expected a JSON object"},
      {R"({"sdkLevel": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    const auto result = java::ParseSdkProfile(c.json);
    EXPECT_EQ(result.error(), c.error) << c.json;
  }
}

TEST(SdkProfile, file_is_read_and_a_missing_file_is_an_error) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "sdk_profile_test";
  std::filesystem::create_directories(dir);
  const auto path = dir / "sdk.json";
  // The temporary stream is closed at the end of the statement, so the text is on disk before it
  // is read. Opening the path again below replaces the content.
  std::ofstream(path) << R"({"wifiName": "Office"})";
  const auto read = java::ReadSdkProfile(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->wifiName, "Office");

  std::ofstream(path) << R"({"colour": 1})";
  EXPECT_EQ(java::ReadSdkProfile(path).error(), path.string() + ": unknown key \"colour\"");
  EXPECT_EQ(java::ReadSdkProfile(dir / "absent.json").error(),
            "cannot read " + (dir / "absent.json").string());
  // A directory exists but cannot be read as a file. Only the failure is checked here, not its
  // wording.
  EXPECT_FALSE(java::ReadSdkProfile(dir).ok());
}

TEST(SdkProfile, jvm_properties_percent_encode_values_and_leave_out_absent_texts) {
  java::SdkProfile profile;
  profile.wifiName = "Caf\xC3\xA9 Net, 2+2=4";
  profile.logUrl = "http://127.0.0.1:9/log?a=1";
  const auto options = java::ToJvmProperties(profile, {"SDKManager", "AndroidCallBack"});
  const auto has = [&](const std::string& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
  };
  // Escaping works on UTF-8 bytes: the accented letter gives %C3%A9, the space %20 and not a plus,
  // the comma %2C, and 2+2=4 becomes 2%2B2%3D4.
  EXPECT_TRUE(has("-Dsdk.wifiName=Caf%C3%A9%20Net%2C%202%2B2%3D4"));
  EXPECT_TRUE(has("-Dsdk.logUrl=http%3A%2F%2F127.0.0.1%3A9%2Flog%3Fa%3D1"));
  EXPECT_TRUE(has("-Dsdk.callbackObject=SDKManager"));
  EXPECT_TRUE(has("-Dsdk.callbackMethod=AndroidCallBack"));
  // The profile above does not set the level, so this is the default of SdkProfile; changing that
  // default means changing this line.
  EXPECT_TRUE(has("-Dsdk.sdkLevel=33"));
  // An unset text must yield no option at all, not one with an empty value.
  for (const auto& option : options) EXPECT_EQ(option.find("configurationUrl"), std::string::npos);
}

}  // namespace
