/*
 * Pins how GameConfig fills itself and answers its state queries, and how DeploymentSettings lays
 * a JSON text over its built-in values. The GameConfig tests run on EngineFixture and steer the
 * outcome through the engine's preferences and application platform, then read the shared config
 * object back. The DeploymentSettings tests need no engine: Overlay takes a base, a text and a
 * name for messages, and returns either merged settings or an error text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/Prefs.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameConfig.h"
#include "support/EngineFixture.h"

namespace {

class GameConfigTest : public testing_support::EngineFixture {};

TEST_F(GameConfigTest, construction_takes_defaults_deployment_values_and_the_stored_gift_code) {
  // This has to come before the first self() call, because CdKey is copied from the preference
  // during construction.
  engine.Preferences().SetString("GameCdKey", "GIFT-42");
  GameConfig& config = GameConfig::self();
  // Addresses are compared, so both accessors must hand out one and the same object, not two equal
  // ones.
  EXPECT_EQ(&config, &GameConfig::Instance());
  const DeploymentSettings& settings = DeploymentSettings::Current();
  EXPECT_EQ(config.CdKey, "GIFT-42");
  EXPECT_EQ(config.Token, settings.Token);
  EXPECT_EQ(config.url, settings.url);
  EXPECT_EQ(config.preLoadResCount, -1);
  EXPECT_EQ(config.NetPort, 8084);
  EXPECT_EQ(config.AdsVersionNum, "0.0.1");
  EXPECT_EQ(config.PlatForm, "Android");
  EXPECT_TRUE(config.LoginUseSDK);
  EXPECT_FALSE(config.RoleId.has_value());  // "empty" is no value, unlike the empty text
  EXPECT_EQ(config.RsaKey, "");
  // These sizes fit an AES-256 key and an AES IV, within the lengths that Overlay accepts for
  // "key" and "iv".
  EXPECT_EQ(GameConfig::key().size(), 32u);
  EXPECT_EQ(GameConfig::iv().size(), 16u);
}

TEST_F(GameConfigTest, sdk_login_state_follows_the_login_switches) {
  struct Case {
    bool useSdk, useAccount;
    LoginState state, expected;
  };
  // With the SDK off, or with account login on as well, the stored state is ignored: Fail goes in
  // and Success comes out. With the SDK on and account login off, the stored state comes back
  // unchanged.
  const Case cases[] = {
      {false, false, LoginState::Fail, LoginState::Success},
      {true, true, LoginState::Fail, LoginState::Success},
      {true, false, LoginState::NOTH, LoginState::NOTH},
      {true, false, LoginState::Start, LoginState::Start},
  };
  GameConfig& config = GameConfig::self();
  for (const auto& c : cases) {
    config.LoginUseSDK = c.useSdk;
    config.LoginUseAccount = c.useAccount;
    config.SetLoginState(c.state);
    EXPECT_EQ(config.getSDKLogin(), c.expected);
  }
}

TEST_F(GameConfigTest, ios_review_only_on_the_iphone_player) {
  GameConfig& config = GameConfig::self();
  config.IsAuditServer = true;
  // The platform is read at each call, not kept from construction: the same config answers
  // differently once the platform changes. Both the audit flag and the iPhone player are needed
  // for true.
  engine.Application().platform = "Android";
  EXPECT_FALSE(config.IsIosReview());
  engine.Application().platform = "IPhonePlayer";
  EXPECT_TRUE(config.IsIosReview());
  config.IsAuditServer = false;
  EXPECT_FALSE(config.IsIosReview());
}

TEST_F(GameConfigTest, set_token_stores_both_preferences_without_flushing) {
  GameConfig::self().SetToken("tok", "tk");
  EXPECT_EQ(GameConfig::self().Token, "tok");
  EXPECT_EQ(GameConfig::self().TokenKey, "tk");
  EXPECT_EQ(engine.Preferences().GetString("LoginToken"), "tok");
  EXPECT_EQ(engine.Preferences().GetString("LoginTokenKey"), "tk");
  // A second Prefs opened on the same file sees just what was saved. The key is absent there
  // though the live preferences hold it, so a caller that needs the token to survive a restart
  // must flush.
  EXPECT_FALSE(engine::Prefs(engine.Preferences().File()).HasKey("LoginToken"));
}

TEST(DeploymentSettingsTest, a_settings_file_replaces_the_keys_it_names_and_keeps_the_others) {
  const DeploymentSettings builtIn = DeploymentSettings::BuiltIn();
  EXPECT_EQ(builtIn.bundleKey, "NcbWsoLy");
  EXPECT_EQ(builtIn.bundleIv, "GmPzRdaT");
  EXPECT_EQ(builtIn.desIv, "Vormelup");
  // The .invalid top-level domain is reserved and never resolves, so the built-in address reaches
  // no real host. The search leaves the rest of the address free to change.
  EXPECT_NE(builtIn.url.find(".invalid/userServer/getServerData"), std::string::npos);
  EXPECT_FALSE(builtIn.refuseOlderManifest);
  const auto overlaid =
      DeploymentSettings::Overlay(builtIn, R"({"url":"http://127.0.0.1:1/x.json","refuseOlderManifest":true})", "s.json");
  ASSERT_TRUE(overlaid.ok()) << overlaid.error();
  EXPECT_EQ(overlaid->url, "http://127.0.0.1:1/x.json");
  EXPECT_TRUE(overlaid->refuseOlderManifest);
  EXPECT_EQ(overlaid->key, builtIn.key);
}

TEST(DeploymentSettingsTest, bad_settings_are_refused_with_the_file_and_key_named) {
  struct Case {
    const char* text;
    const char* named;  // what the error must say
  };
  // Overlay refuses unknown keys, so a misspelt name cannot pass unnoticed. Lengths count bytes:
  // "Vormelü" has seven characters but eight bytes in UTF-8, so a size check alone would let it
  // through and the ASCII rule is what refuses it. An address can be well formed and still be
  // refused for its scheme, as ftp is here.
  const Case bad[] = {
      {R"({"urll":"x"})", "unknown key \"urll\""},
      {R"({"url":5})", "\"url\" must be a text"},
      {R"({"refuseOlderManifest":"yes"})", "\"refuseOlderManifest\" must be true or false"},
      {"[1]", "must be a JSON object"},
      {"not json", "must be a JSON object"},
      {R"({"key":"0123456789012345678901234567890"})", "\"key\" must be 16, 24 or 32 bytes (an AES key), not 31"},
      {R"({"iv":"0123456789abcdef0"})", "\"iv\" must be 16 bytes (an AES IV), not 17"},
      {R"({"bundleKey":"1234567"})", "\"bundleKey\" must be 8 bytes (a DES key), not 7"},
      {R"({"bundleIv":""})", "\"bundleIv\" must be 8 bytes (a DES IV), not 0"},
      {R"({"desIv":"Vormelü"})", "\"desIv\" must be 8 ASCII characters"},
      {R"({"getUrl":"not an address"})", "\"getUrl\" is not an address that can be requested"},
      {R"({"logServer":"ftp://127.0.0.1/log"})", "\"logServer\" is not an address that can be requested"},
      {R"({"CustomRemoteUrl":"http://[::1/"})", "\"CustomRemoteUrl\" is not an address"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    const auto overlaid = DeploymentSettings::Overlay(DeploymentSettings::BuiltIn(), c.text, "s.json");
    ASSERT_FALSE(overlaid.ok());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the file name.
    EXPECT_EQ(overlaid.error().rfind("s.json: ", 0), 0u) << overlaid.error();
    EXPECT_NE(overlaid.error().find(c.named), std::string::npos) << overlaid.error();
  }
}

TEST(DeploymentSettingsTest, cipher_texts_of_every_size_their_cipher_takes_and_empty_or_file_addresses_are_kept) {
  // Empty text switches logServer off, whereas an empty bundleIv is refused for its length.
  const char* good[] = {
      R"({"key":"0123456789abcdef"})",                  // AES-128
      R"({"key":"0123456789abcdef01234567"})",          // AES-192
      R"({"logServer":""})",                            // analytics off
      R"({"url":"file:///nowhere/offline-start.json"})",  // the offline start
      R"({"loginJsonUrl":"https://127.0.0.1:8443/userlist.json"})",
  };
  for (const char* text : good) {
    const auto overlaid = DeploymentSettings::Overlay(DeploymentSettings::BuiltIn(), text, "s.json");
    EXPECT_TRUE(overlaid.ok()) << text << ": " << overlaid.error();
  }
}

}  // namespace
