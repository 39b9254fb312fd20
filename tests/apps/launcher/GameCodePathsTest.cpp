// Whole starts down paths that game code relies on and the other start tests do not walk: the tips
// of a module image that cannot be loaded and of answers that cannot be read, in the language
// tables' texts; the demo module's failed login when its answers cannot be read; the device check
// with and without LoginUseSDK; the download marker "DownloadCatalogs" that an update removes;
// the network component's total bound, as the first scene sets it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartFlowFixture.h"
#include "apps/devserver/DevServices.h"
#include "platform/engine/Engine.h"
#include "shell/common/GameConfig.h"

namespace {

namespace fs = std::filesystem;
using enginetest::ReadFile;
using launchertest::OnlineStart;
using launchertest::StartResult;

// The built-in language table's English text of `key` (the starts here show English texts).
std::string EnglishText(const std::string& key) {
  std::ifstream in(fs::path(SHELL_SOURCE_DIR) / "Resources/I18N/en.txt");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1, line.find('\t', key.size() + 1) - key.size() - 1);
  return {};
}

bool Logged(const StartResult& result, const std::string& text) {
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

// Starts run as programs (a module stays loaded in the process that loaded it), but for the one
// that needs a hook before its first frame.
class GameCodePaths : public OnlineStart {
 protected:
  StartResult RunProgramStart(std::vector<std::string> extra) {
    extra.insert(extra.end(), deviceArguments.begin(), deviceArguments.end());
    return RunProgram(extra);
  }
  // The demo's content, built here with its game-logic module replaced by `moduleBytes`.
  fs::path ContentWithModule(const std::string& moduleBytes) {
    const fs::path source = folder.Path() / "source";
    fs::copy(SHELL_DEMO_SOURCE, source, fs::copy_options::recursive);
    std::ofstream(source / "Scripts/HotUpdate.dll.bytes", std::ios::binary | std::ios::trunc) << moduleBytes;
    std::string line = ReadFile(fs::path(SHELL_SOURCE_DIR) / "config/development-keys/manifest-signing.development.key");
    line = line.substr(0, line.find_first_of("\r\n"));
    const auto key = crypto::Ed25519PrivateKey::FromSeed(crypto::Base64Decode(line));
    assets::BuildOptions options;
    options.sourceFolder = source;
    options.version = "1.0.0";
    options.outputFolder = folder.Path() / "content";
    options.signingKey = &key;
    options.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
    const auto built = assets::BuildPackage(options);
    EXPECT_TRUE(built.ok()) << built.error();
    return options.outputFolder;
  }
  // The launcher's first scene with `field` of its component `type` set to `value`, as a file of
  // its own named `name`.
  fs::path SceneWith(const std::string& type, const std::string& field, const nlohmann::json& value,
                     const std::string& name) {
    std::ifstream in(fs::path(SHELL_SOURCE_DIR) / "Resources/Scenes/Launcher.json");
    nlohmann::json scene = nlohmann::json::parse(in);
    int set = 0;
    for (auto& entity : scene["entities"])
      if (entity.contains("components"))
        for (auto& component : entity["components"])
          if (component["type"] == type) {
            component[field] = value;
            ++set;
          }
    EXPECT_EQ(set, 1) << type;
    const fs::path file = folder.Path() / name;
    std::ofstream(file) << scene.dump();
    return file;
  }
};

TEST_F(GameCodePaths, a_start_that_cannot_go_on_shows_its_tip_in_the_language_tables_text) {
  struct Case {
    const char* what;
    std::string moduleBytes;  // empty: the demo's own module
    nlohmann::json scenario;
    const char* tipState;
    const char* textKey;
  };
  const std::vector<Case> cases = {
      {"a module image that cannot be loaded", "not a shared library", nlohmann::json::object(), "InitFail", "70000182"},
      {"a configuration answer that is not JSON", "",
       {{"paths", {{devserver::Paths::Configuration.data(), {{"body", "<html>gateway</html>"}}}}}}, "ConnectionTimeout",
       "70000212"},
      {"a configuration-URL answer without an address", "",
       {{"paths", {{devserver::Paths::ConfigurationUrl.data(), {{"body", R"({"state":0,"data":{}})"}}}}}},
       "ConnectionTimeout", "70000212"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.reset();
    fs::remove_all(folder.Path() / "data");
    contentDir = c.moduleBytes.empty() ? fs::path(SHELL_DEMO_CONTENT) : ContentWithModule(c.moduleBytes);
    Prepare(c.scenario.dump());
    const StartResult result = RunProgramStart({"--until", "tip"});
    ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
    const auto tips = result.Of("tip");
    ASSERT_EQ(tips.size(), 1u) << result.Dump();
    EXPECT_EQ(tips[0]["state"], c.tipState);
    ASSERT_FALSE(EnglishText(c.textKey).empty());
    EXPECT_EQ(tips[0]["message"], EnglishText(c.textKey));
    EXPECT_FALSE(result.Saw("scene", "name", "Scenes/Main"));
  }
}

TEST_F(GameCodePaths, the_demo_shows_a_failed_login_when_its_answers_cannot_be_read) {
  const auto failed = [](const nlohmann::json& line) {
    return line["kind"] == "log" && line["text"].get<std::string>().rfind("demo: login failed", 0) == 0;
  };
  const std::pair<const char*, const char*> cases[] = {
      {devserver::Paths::RsaKey.data(), "unreadable RSA-key answer"},
      {devserver::Paths::Login.data(), "unreadable login answer"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    services.reset();
    Prepare(nlohmann::json({{"paths", {{path, {{"body", "not a record"}}}}}}).dump());
    const StartResult result = RunProgram(deviceArguments, failed);
    // The player reads the tip of the language tables' text in place of "logging in...".
    EXPECT_TRUE(Logged(result, "demo: login failed: " + EnglishText("70000212") + " (" + why + ")")) << result.Dump();
  }
}

TEST_F(GameCodePaths, the_device_check_asks_the_platform_sdk_only_when_login_use_sdk_is_set) {
  Prepare();
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"sdkLevel": 33})";
  for (const bool use : {true, false}) {
    SCOPED_TRACE(use ? "LoginUseSDK true" : "LoginUseSDK false");
    const StartResult result =
        RunProgramStart({"--scene", SceneWith("GameStart", "LoginUseSDK", use, use ? "sdk.scene" : "no-sdk.scene").string(),
                         "--sdk", sdk.string(), "--until", "main"});
    ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
    bool asked = false;  // the SDK's answer to the memory question
    for (const auto& line : result.Of("event"))
      asked = asked || (line["name"] == "OnAndroidCallBack" && line["payload"][0] == "GetTotalMemery");
    EXPECT_EQ(asked, use) << result.Dump();
    EXPECT_TRUE(result.Of("tip").empty());
  }
}

TEST_F(GameCodePaths, an_update_removes_the_download_marker_of_the_game_code) {
  Prepare();
  const fs::path prefs = folder.Path() / "data" / "prefs.json";
  bool stored = false;
  beforeFirstFrame = [&](engine::Engine& engine) {
    engine.Preferences().SetString(GameConfig::DOWNLOAD_CATALOGS_ID, "pending");
    engine.Preferences().Save();
    stored = ReadFile(prefs).find("DownloadCatalogs") != std::string::npos;
  };
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  ASSERT_TRUE(stored);
  EXPECT_EQ(ReadFile(prefs).find("DownloadCatalogs"), std::string::npos) << ReadFile(prefs);
  EXPECT_FALSE(Pref("ResVersionNum").empty());  // the file holds the other preferences still
}

TEST_F(GameCodePaths, a_configuration_answer_that_drips_ends_in_its_tip_at_the_scenes_total_bound) {
  // One byte a second never stalls the exchange; a bound of 2 s ends it long before its end.
  Prepare(nlohmann::json({{"network", {{devserver::Paths::Configuration.data(), {{"bytesPerSecond", 1}}}}}}).dump());
  const StartResult result =
      RunProgramStart({"--scene", SceneWith("NetWork", "TotalTimeOut", 2, "bounded.scene").string(), "--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "ConnectionTimeout");
  EXPECT_EQ(tips[0]["message"], "Connection timeout");
  EXPECT_TRUE(Logged(result, "no complete answer within 2 s")) << result.Dump();
}

}  // namespace
