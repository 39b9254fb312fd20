/*
 * Checks how LauncherOptions::Parse turns an argument list into option fields, and how it refuses
 * a bad list by throwing UsageError. Accepted lists are compared field by field, including the
 * values left when nothing is given; refused lists cover unknown names, missing or malformed
 * values and options that exclude one another. The help text is held to the same option names.
 */
#include "apps/launcher/LauncherOptions.h"

#include <gtest/gtest.h>

namespace {

using launcher::LauncherOptions;

TEST(LauncherOptions, every_option_is_read) {
  // A lone dash is accepted as the value of --trace although it begins like an option. The two
  // --press pairs add up, keyed by the state before the equals sign, rather than the second
  // replacing the first.
  const auto options = LauncherOptions::Parse({"--data-dir", "d", "--settings", "s.json", "--device", "p.json", "--sdk",
                                               "sdk.json", "--headless", "--trace", "-", "--press", "DownLoadTip=ok",
                                               "--press", "NeedUpdate=cancel", "--until", "main", "--max-seconds", "2.5",
                                               "--demo", "--builtin", "b", "--scene", "first.json", "--content-source",
                                               "src", "--debug", "--sdk-jvm", "a.jar:b.jar", "--wallet-node", "http://127.0.0.1:8545/",
                                               "--snapshot", "pictures", "--version"});
  EXPECT_EQ(options.dataDir, "d");
  EXPECT_EQ(options.settings, "s.json");
  EXPECT_EQ(options.device, "p.json");
  EXPECT_EQ(options.sdk, "sdk.json");
  EXPECT_EQ(options.presenter, launcher::Presenter::Headless);
  EXPECT_EQ(options.trace, "-");
  EXPECT_EQ(options.presses.at("DownLoadTip"), launcher::TipAnswer::Ok);
  EXPECT_EQ(options.presses.at("NeedUpdate"), launcher::TipAnswer::Cancel);
  EXPECT_EQ(options.until, launcher::Until::Main);
  EXPECT_EQ(options.maxSeconds, 2.5);
  EXPECT_TRUE(options.demo);
  EXPECT_EQ(options.builtin, "b");
  EXPECT_EQ(options.scene, "first.json");
  EXPECT_EQ(options.snapshotDir, "pictures");
  EXPECT_TRUE(options.version);
  // Needs a parse of its own, because --window together with --headless is refused.
  EXPECT_EQ(LauncherOptions::Parse({"--window"}).presenter, launcher::Presenter::Window);
  EXPECT_EQ(options.contentSource, "src");
  EXPECT_TRUE(options.debug);
  EXPECT_EQ(options.sdkJvm, "a.jar:b.jar");
  EXPECT_EQ(options.walletNode, "http://127.0.0.1:8545/");
}

TEST(LauncherOptions, until_a_log_line_keeps_the_text_after_the_colon) {
  // Only the leading "log:" is cut off; the second colon belongs to the text to wait for and has
  // to survive.
  const auto options = LauncherOptions::Parse({"--until", "log:demo: logged in as"});
  EXPECT_EQ(options.until, launcher::Until::Log);
  EXPECT_EQ(options.untilLog, "demo: logged in as");
}

TEST(LauncherOptions, defaults_when_nothing_is_given) {
  const auto options = LauncherOptions::Parse({});
  EXPECT_EQ(options.presenter, launcher::Presenter::Automatic);
  EXPECT_EQ(options.until, launcher::Until::Quit);
  EXPECT_FALSE(options.maxSeconds);
  EXPECT_FALSE(options.demo);
  EXPECT_FALSE(options.debug);
}

TEST(LauncherOptions, bad_usage_is_refused_with_a_message) {
  // Some entries fail only through their combination or form. The state in --press must be a known
  // name, so 10 is refused as well as Nope. An http wallet node is accepted beside --demo in the
  // first test, but refused here without it, and a ws address is refused even with it.
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},          {"--until"},                    {"--until", "later"},
      {"--max-seconds", "-1"},   {"--max-seconds", "soon"},      {"--press", "DownLoadTip"},
      {"--press", "Nope=ok"},    {"--press", "10=ok"},           {"--press", "DownLoadTip=maybe"},
      {"--headless", "--terminal"}, {"--window", "--headless"},   {"--snapshot"},
      {"--until", "log:"},       {"--sdk-jvm", ""},              {"--content-source"},
      {"--demo", "--wallet-node", "ws://127.0.0.1:1/"},          {"--wallet-node", "http://127.0.0.1:1/"},
  };
  for (const auto& arguments : bad) {
    EXPECT_THROW(LauncherOptions::Parse(arguments), launcher::UsageError) << arguments.front();
  }
}

TEST(LauncherOptions, an_option_without_its_value_is_named_even_before_another_option) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--until", "--demo"}, {"--demo", "--until"}, {"--until", ""}}) {
    // The message is compared as well as the type, hence a catch in place of EXPECT_THROW. The
    // option lacks its value in three ways, followed by another option, last in the list, or given
    // an empty string, and the same text is expected for each.
    try {
      LauncherOptions::Parse(arguments);
      ADD_FAILURE() << "accepted " << arguments.front();
    } catch (const launcher::UsageError& error) {
      EXPECT_STREQ(error.what(), "--until needs a value");
    }
  }
}

TEST(LauncherOptions, the_help_text_names_every_option_with_its_value) {
  const std::string usage = LauncherOptions::Usage();
  // Each entry pairs the option with its value's placeholder, so changing either in the help text
  // fails here. The list is kept by hand: a new option is checked only once it is added.
  for (const char* shown : {"--data-dir DIR", "--settings FILE", "--device FILE", "--sdk FILE", "--headless",
                            "--terminal", "--window", "--trace FILE|-", "--press STATE=BUTTON", "--until main|tip|quit|log:TEXT",
                            "--max-seconds N", "--demo", "--builtin DIR", "--scene FILE", "--debug",
                            "--content-source DIR", "--sdk-jvm CLASSPATH", "--wallet-node URL", "--snapshot DIR",
                            "--version", "--help", "exit codes:"})
    EXPECT_NE(usage.find(shown), std::string::npos) << shown << "\n" << usage;
}

}  // namespace
