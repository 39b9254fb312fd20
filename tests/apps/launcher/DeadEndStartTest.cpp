// Dead ends of a start that used to end silently, each now ending with a tip or an error the
// user can act on, and a log line for the developer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartFlowFixture.h"

namespace {

using launchertest::OnlineStart;
using launchertest::StartResult;
namespace fs = std::filesystem;

bool Logged(const StartResult& result, const std::string& part) {
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find(part) != std::string::npos) return true;
  return false;
}

// The built-in language table's text of `key` (the fixture's starts show English texts).
std::string EnglishText(const std::string& key) {
  std::ifstream in(fs::path(SHELL_SOURCE_DIR) / "Resources/I18N/en.txt");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1, line.find('\t', key.size() + 1) - key.size() - 1);
  return {};
}

TEST_F(OnlineStart, settings_with_an_unusable_cipher_key_stop_the_launcher_with_exit_2_naming_the_key) {
  Prepare();
  settingsOverlay["key"] = std::string(31, 'k');  // an AES key is 16, 24 or 32 bytes
  std::ostringstream errors;
  std::streambuf* const saved = std::cerr.rdbuf(errors.rdbuf());
  const StartResult result = RunStart({"--until", "main"});
  std::cerr.rdbuf(saved);
  EXPECT_EQ(result.exitCode, launcher::kExitUsage);
  EXPECT_NE(errors.str().find("\"key\" must be 16, 24 or 32 bytes (an AES key), not 31"), std::string::npos)
      << errors.str();
  EXPECT_TRUE(result.trace.empty());  // stopped before its first frame
}

TEST_F(OnlineStart, an_sdk_that_does_not_answer_the_device_check_gets_a_tip_whose_ok_goes_on_without_it) {
  Prepare();
  // The launcher's first scene with a device check that waits 1 s instead of 15.
  std::ifstream sceneIn(fs::path(SHELL_SOURCE_DIR) / "Resources/Scenes/Launcher.json");
  nlohmann::json scene = nlohmann::json::parse(sceneIn);
  int changed = 0;
  for (auto& entity : scene["entities"]) {
    if (!entity.contains("components")) continue;
    for (auto& component : entity["components"])
      if (component["type"] == "GameStart") {
        component["DeviceCheckTimeOut"] = 1;
        ++changed;
      }
  }
  ASSERT_EQ(changed, 1);
  const fs::path sceneFile = folder.Path() / "launcher-scene.json";
  std::ofstream(sceneFile) << scene.dump();
  // The SDK answers after about 1.5 s, when the check has already given up on it.
  const fs::path sdk = folder.Path() / "sdk.json";
  std::ofstream(sdk) << R"({"answerAfterFrames": 90})";

  const StartResult result =
      RunStart({"--scene", sceneFile.string(), "--sdk", sdk.string(), "--press", "CheckUpdateError=ok", "--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "CheckUpdateError");
  EXPECT_EQ(tips[0]["message"], EnglishText("70000210"));
  EXPECT_TRUE(Logged(result, "the platform SDK did not answer the device check within 1 s"));
  EXPECT_TRUE(Logged(result, "going on without the device check"));
  // The late answer changes nothing: one content update, one hand-over.
  EXPECT_TRUE(Logged(result, "a device answer came after the device check gave up"));
  const auto states = result.LoadStates();
  EXPECT_EQ(std::count(states.begin(), states.end(), "DownLoadABStart"), 1) << result.Dump();
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
}

TEST_F(OnlineStart, a_configuration_that_points_the_content_at_a_local_folder_is_refused_with_the_init_fail_tip) {
  // A folder of this machine holding the very content the server has, validly signed: refused all
  // the same, since the content is code that runs and comes only from the web.
  const fs::path local = folder.Path() / "local";
  fs::create_directories(local / "Android/1.0.0");
  fs::copy(contentDir, local / "Android/1.0.0", fs::copy_options::recursive);
  Prepare(nlohmann::json({{"customRemoteUrl", "file://" + local.string() + "/"}}).dump());
  const StartResult result = RunStart({"--until", "tip"});
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "InitFail");
  EXPECT_TRUE(Logged(result, "is refused: only http:// and https://")) << result.Dump();
  EXPECT_FALSE(result.Saw("scene", "name", "Scenes/Main"));
  EXPECT_FALSE(Logged(result, "code loading: HotUpdate.dll loaded"));
}

}  // namespace
