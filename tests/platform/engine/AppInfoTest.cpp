/*
 * Checks how a device profile is parsed from JSON, how its values are laid over a Device and an
 * App, how device facts are read from the running system, and how App tells its observers about a
 * quit. A profile arrives as a Result: the tests assert ok() before they read its optional fields,
 * and look at failures through ErrorOf. Device and App each apply the same profile, and a field it
 * does not name leaves the target as it was. The locale variables that the system test sets belong
 * to the whole process, so they outlast that test.
 */
#include "platform/engine/AppInfo.h"

#include <stdlib.h>
#include <sys/utsname.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

using engine::App;
using engine::Device;
using engine::DeviceProfile;
using engine::Reachability;

// The error text of a profile read, or "no error".
std::string ErrorOf(const core::Result<DeviceProfile>& read) { return read.ok() ? "no error" : read.error(); }

// ---------------------------------------------------------------------------------------------
// Device profile files
// ---------------------------------------------------------------------------------------------

TEST(DeviceProfile, good_files_set_what_they_name_and_keep_the_rest) {
  const auto full = DeviceProfile::Parse(
      R"({"platform": "Android", "language": "ChineseSimplified", "deviceId": "a1b2",
          "model": "Phone 7", "os": "Android OS 13", "reachability": "carrier"})",
      "phone.json");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->platform, "Android");
  EXPECT_EQ(full->language, "ChineseSimplified");
  EXPECT_EQ(full->deviceId, "a1b2");
  EXPECT_EQ(full->model, "Phone 7");
  EXPECT_EQ(full->os, "Android OS 13");
  EXPECT_EQ(full->reachability, Reachability::CarrierData);

  // The starting values differ from those in both profiles, so each check below can tell a kept
  // value from an applied one.
  Device device{"English", "desk-id", "Desktop", "Linux 6", Reachability::LocalNetwork};
  App app;
  // An empty text is still a named value: the model becomes "" instead of staying "Desktop". Only
  // a key that is absent keeps the old value.
  const auto partial = DeviceProfile::Parse(R"({"model": "", "reachability": "none"})", "partial.json");
  ASSERT_TRUE(partial.ok()) << partial.error();
  device.ApplyProfile(*partial);
  app.ApplyProfile(*partial);
  EXPECT_EQ(device.language, "English");
  EXPECT_EQ(device.deviceId, "desk-id");
  EXPECT_EQ(device.model, "");
  EXPECT_EQ(device.os, "Linux 6");
  EXPECT_EQ(device.reachability, Reachability::None);
  // The profile names no platform, so the App still has the one it was built with.
  EXPECT_EQ(app.platform, App::PlatformOfBuild());

  // A later profile wins over an earlier one: reachability goes from LocalNetwork to None and now
  // to CarrierData.
  device.ApplyProfile(*full);
  app.ApplyProfile(*full);
  EXPECT_EQ(device.language, "ChineseSimplified");
  EXPECT_EQ(device.reachability, Reachability::CarrierData);
  EXPECT_EQ(app.platform, "Android");

  const auto empty = DeviceProfile::Parse("{}", "empty.json");
  ASSERT_TRUE(empty.ok()) << empty.error();
  // Each optional is tested for presence, not content, so a field that held an empty text would
  // count as set here.
  EXPECT_FALSE(empty->platform || empty->language || empty->deviceId || empty->model || empty->os ||
               empty->reachability);
  const auto local = DeviceProfile::Parse(R"({"reachability": "local"})", "x");
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_EQ(local->reachability, Reachability::LocalNetwork);
}

TEST(DeviceProfile, bad_files_are_errors_naming_the_file_and_the_key) {
  // Each case pairs a file's text with fragments that its error must contain. Keys are
  // case-sensitive, so "Platform" is unknown, and one bad key fails the whole file although
  // "model" beside it is fine. Reachability is accepted by name only: neither the number 2 nor the
  // text "1" will do.
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {R"({"model": "M", "Platform": "Android"})", {"unknown key", "\"Platform\""}},
      {R"({"wifi": true})", {"unknown key", "\"wifi\""}},
      {R"({"model": 5})", {"\"model\"", "text"}},
      {R"({"language": null})", {"\"language\""}},
      {R"({"reachability": "wifi"})", {"\"reachability\"", "\"wifi\""}},
      {R"({"reachability": "1"})", {"\"reachability\"", "\"1\""}},
      {R"({"reachability": 2})", {"\"reachability\""}},
      {R"({"os": "x",})", {"JSON"}},
      {R"({"model": 4e5444444})", {"JSON", "out of range"}},  // a number past every JSON number type
      {R"(["Android"])", {"object"}},
  };
  for (const auto& [text, fragments] : cases) {
    SCOPED_TRACE(text);
    const std::string message = ErrorOf(DeviceProfile::Parse(text, "bad-phone.json"));
    // The name passed to Parse appears in the message for broken JSON as well as for bad keys.
    EXPECT_NE(message.find("device profile bad-phone.json"), std::string::npos) << message;
    for (const char* fragment : fragments)
      EXPECT_NE(message.find(fragment), std::string::npos) << message;
  }
}

TEST(DeviceProfile, load_reads_the_file_and_a_missing_file_is_an_error_naming_it) {
  enginetest::TempFolder folder;
  const auto file = folder.Write("phone.json", R"({"platform": "IPhonePlayer", "os": "x"})");
  const auto profile = DeviceProfile::Load(file);
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(profile->platform, "IPhonePlayer");
  EXPECT_EQ(profile->os, "x");

  const auto wrong = folder.Write("wrong.json", R"({"model": []})");
  // Load puts the full path where Parse puts its name argument, directly before the key at fault.
  EXPECT_NE(ErrorOf(DeviceProfile::Load(wrong)).find(wrong.string() + ": key \"model\""), std::string::npos);
  const auto missing = folder / "none.json";
  EXPECT_NE(ErrorOf(DeviceProfile::Load(missing)).find(missing.string()), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Device facts from the system
// ---------------------------------------------------------------------------------------------

TEST(Device, locale_texts_map_to_language_names) {
  // A script outranks a region: "zh_HK" is Traditional, but "zh-Hans-HK" is Simplified. Plain "zh"
  // counts as Simplified. Letter case, the encoding after the dot and the "@latin" modifier do not
  // change the result, and an empty text is Unknown while "C" and "POSIX" mean English.
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "English"},       {"de_DE", "German"},
      {"pt_BR.utf8", "Portuguese"},     {"sr_RS@latin", "Serbian"},
      {"zh_CN.UTF-8", "ChineseSimplified"}, {"zh", "ChineseSimplified"},
      {"zh_TW.UTF-8", "ChineseTraditional"}, {"zh_HK", "ChineseTraditional"},
      {"zh-Hant", "ChineseTraditional"},     {"zh-Hans-HK", "ChineseSimplified"},
      {"C", "English"},                 {"POSIX", "English"},
      {"C.UTF-8", "English"},           {"JA_jp", "Japanese"},
      {"", "Unknown"},                  {"xx_YY", "Unknown"},
  };
  for (const auto& [locale, name] : cases) EXPECT_EQ(Device::LanguageFromLocale(locale), name) << locale;
}

TEST(Device, facts_from_the_system_follow_the_locale_and_keep_a_stable_derived_id) {
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);
  // LC_ALL outranks LC_MESSAGES and LANG, so setting it alone decides the language whatever the
  // environment held before.
  const Device device = Device::FromSystem();
  EXPECT_EQ(device.language, "ChineseTraditional");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  // LANG counts only when the two stronger variables are absent, which is why both were unset
  // first.
  const Device again = Device::FromSystem();
  EXPECT_EQ(again.language, "French");

  // The identifier is stable, 32 hexadecimal digits, and not the machine id itself.
  EXPECT_EQ(device.deviceId, again.deviceId);
  ASSERT_EQ(device.deviceId.size(), 32u);
  for (char c : device.deviceId) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)));
  // The system's machine id is itself 32 hexadecimal digits, so the length and digit checks would
  // also pass for a plain copy of it. This search is what rules a copy out.
  EXPECT_EQ(enginetest::ReadFile("/etc/machine-id").find(device.deviceId), std::string::npos);
  EXPECT_NE(Device::IdentifierFromMachineId("a"), Device::IdentifierFromMachineId("b"));

  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // rfind from position 0 tests for a prefix, so more text may follow the system name and release.
  EXPECT_EQ(device.os.rfind(std::string(names.sysname) + " " + names.release, 0), 0u) << device.os;
  EXPECT_FALSE(device.model.empty());
}

// ---------------------------------------------------------------------------------------------
// Application quit
// ---------------------------------------------------------------------------------------------

TEST(App, quit_calls_each_observer_once_in_order_and_skips_removed_ones) {
  App app;
  std::vector<int> calls;
  // Declared ahead of the first observer because that lambda captures it by reference. It gets its
  // real value two statements later, before any Quit() can run the lambda.
  App::ObserverId second = 0;
  app.AddQuitObserver([&] {
    calls.push_back(1);
    app.RemoveQuitObserver(second);  // removed during the pass: not called
    app.Quit();                      // a nested quit does nothing
  });
  second = app.AddQuitObserver([&] { calls.push_back(2); });
  const auto removed = app.AddQuitObserver([&] { calls.push_back(3); });
  app.AddQuitObserver([&] { calls.push_back(4); });
  app.RemoveQuitObserver(removed);
  EXPECT_FALSE(app.QuitRequested());

  app.Quit();
  EXPECT_TRUE(app.QuitRequested());
  app.Quit();
  app.AddQuitObserver([&] { calls.push_back(5); });  // too late to be called
  app.Quit();
  // Observer 2 was removed during the pass, 3 before it, and 5 was added after it. Observers 1 and
  // 4 appear once each although Quit() ran four times, one of them nested.
  EXPECT_EQ(calls, (std::vector<int>{1, 4}));
}

}  // namespace
