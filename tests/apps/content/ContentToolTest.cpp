// shell-content: its command line, and the real program building a package that the launcher's
// settings and hook accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "apps/content/ContentTool.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "shell/launch/DeploymentSettings.h"
#include "shell/patch/AssetDecrypt.h"
#include "support/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using contenttool::ContentOptions;

TEST(ContentOptions, required_options_and_unknown_ones_are_usage_errors) {
  EXPECT_THROW(ContentOptions::Parse({"--source", "a", "--out", "b", "--version", "1"}), contenttool::UsageError);
  EXPECT_THROW(ContentOptions::Parse({"--source"}), contenttool::UsageError);
  EXPECT_THROW(ContentOptions::Parse({"--wobble", "x"}), contenttool::UsageError);
  const auto options = ContentOptions::Parse({"--source", "a", "--out", "b", "--version", "1", "--signing-key", "k",
                                              "--builtin", "c", "--builtin", "d", "--package", "P"});
  EXPECT_EQ(options.builtin.size(), 2u);
  EXPECT_EQ(options.package, "P");
  EXPECT_NO_THROW(ContentOptions::Parse({"--new-signing-key", "k"}));
}

class ContentProgram : public testing_support::EngineFixture {
 protected:
  ContentProgram() {
    std::string pattern = (fs::temp_directory_path() / "shell-content-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    dir = pattern;
  }
  ~ContentProgram() override {
    assets::AssetSystem::Destroy();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  int RunProgram(const std::string& arguments) {
    return std::system((std::string(SHELL_CONTENT) + " " + arguments + " >" + (dir / "out.txt").string() + " 2>&1").c_str());
  }
  std::string Output() {
    std::ifstream in(dir / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Steps frames until the operation is done (the asset system's worker runs in real time), within 20 s.
  void AwaitOperation(const assets::AsyncOperation& op) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !op.IsDone() && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step();
    }
  }
  fs::path dir;
};

TEST_F(ContentProgram, builds_a_package_the_checked_in_settings_accept) {
  Write("content/" + std::string(assets::kRulesFileName),
        R"({"package": "DefaultPackage", "bundles": [{"name": "code", "include": ["Scripts/*"], "encrypted": true},
                                                       {"name": "rest", "include": ["*"]}]})");
  Write("content/Scripts/HotUpdate.dll.bytes", "module bytes");
  Write("content/Scenes/Main.scene", R"({"entities": [{"name": "Main"}]})");
  const std::string key = std::string(SHELL_SOURCE_DIR) + "/config/development-keys/manifest-signing.development.key";
  ASSERT_EQ(RunProgram("--source " + (dir / "content").string() + " --out " + (dir / "served").string() + " --builtin " +
                       (dir / "builtin").string() + " --version 1.2.0 --signing-key " + key),
            0)
      << Output();
  EXPECT_NE(Output().find("package DefaultPackage 1.2.0: 2 bundles, 2 assets"), std::string::npos) << Output();
  EXPECT_TRUE(fs::exists(dir / "served/DefaultPackage.version"));
  EXPECT_TRUE(fs::exists(dir / "builtin/DefaultPackage_1.2.0.manifest"));

  // The launcher's own settings verify it and its hook opens the encrypted bundle.
  assets::AssetSystem::Initialize({.manifestPublicKey = DeploymentSettings::BuiltIn().manifestPublicKey});
  auto package = assets::AssetSystem::CreatePackage("DefaultPackage");
  auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(std::make_shared<AssetDecrypt>());
  builtin.rootDirectory = dir / "builtin";
  AwaitOperation(*package->InitializeAsync(assets::InitializeParameters::Offline(builtin)));
  auto manifest = package->UpdatePackageManifestAsync("1.2.0");
  AwaitOperation(*manifest);
  ASSERT_EQ(manifest->Status(), assets::OperationStatus::Succeed) << manifest->Error();
  auto code = package->LoadAssetSync<assets::TextAsset>("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), assets::OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<assets::TextAsset>()->text(), "module bytes");
}

TEST_F(ContentProgram, content_that_cannot_be_built_fails_with_its_problems) {
  Write("content/" + std::string(assets::kRulesFileName), R"({"package": "DefaultPackage", "bundles": []})");
  Write("content/a.txt", "a");
  ASSERT_EQ(RunProgram("--new-signing-key " + (dir / "k").string()), 0) << Output();
  EXPECT_EQ(Output().size(), 45u);  // Base64 of 32 bytes and a line break
  const int status = RunProgram("--source " + (dir / "content").string() + " --out " + (dir / "o").string() +
                                " --version 1 --signing-key " + (dir / "k").string());
  EXPECT_EQ(WEXITSTATUS(status), contenttool::kExitBuildFailed);
  EXPECT_NE(Output().find("a: no bundle rule takes it"), std::string::npos) << Output();
  EXPECT_EQ(WEXITSTATUS(RunProgram("--out x")), contenttool::kExitUsage);
}

}  // namespace
