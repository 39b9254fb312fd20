// shell-content: its command line, and the real program building a package that the launcher's
// settings and hook accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "apps/content/ContentTool.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/patch/AssetDecrypt.h"
#include "support/AssetsFixture.h"
#include "support/ResultValue.h"

namespace {

namespace fs = std::filesystem;
using contenttool::ContentOptions;

// The first command line lacks only --signing-key; adding it makes the fourth one parse.
TEST(ContentOptions, required_options_and_unknown_ones_are_usage_errors) {
  EXPECT_THROW(ContentOptions::Parse({"--source", "a", "--out", "b", "--version", "1"}), contenttool::UsageError);
  EXPECT_THROW(ContentOptions::Parse({"--source"}), contenttool::UsageError);
  EXPECT_THROW(ContentOptions::Parse({"--wobble", "x"}), contenttool::UsageError);
  const auto options = ContentOptions::Parse({"--source", "a", "--out", "b", "--version", "1", "--signing-key", "k",
                                              "--builtin", "c", "--builtin", "d", "--package", "P"});
  // A repeated --builtin adds a directory instead of replacing the one before.
  EXPECT_EQ(options.builtin.size(), 2u);
  EXPECT_EQ(options.package, "P");
  // Making a key is a mode of its own, so none of the build options are required with it.
  EXPECT_NO_THROW(ContentOptions::Parse({"--new-signing-key", "k"}));
}

// Pins the order of the checks. A lone --wobble is reported as unknown, not as lacking a value,
// and an option name that follows --source is not taken as its value.
TEST(ContentOptions, an_unknown_option_is_named_as_unknown_and_a_missing_value_as_missing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--wobble"}, "unknown option --wobble"},
      {{"--out", "x", "--wobble", "y"}, "unknown option --wobble"},
      {{"--source"}, "option --source needs a value"},
      {{"--source", "--out", "x"}, "option --source needs a value"},
  };
  for (const auto& [arguments, said] : cases) {
    try {
      ContentOptions::Parse(arguments);
      // Reached only when Parse did not throw; without it an accepted command line would pass the
      // test silently.
      ADD_FAILURE() << "accepted " << arguments.front();
    } catch (const contenttool::UsageError& error) {
      EXPECT_EQ(error.what(), said);
    }
  }
}

// Runs the real executable against files in the scratch directory. Each run overwrites out.txt, so
// Output() holds only what the latest run printed.
class ContentProgram : public assetstest::AssetsFixture {
 protected:
  void Write(const std::string& name, const std::string& text) { assetstest::WriteFile(scratch / name, text); }
  // Returns the raw status of std::system. Zero means success, but a particular exit code has to
  // be taken out with WEXITSTATUS. The arguments pass through the shell unquoted, so paths in them
  // must not contain spaces.
  int RunProgram(const std::string& arguments) {
    return std::system((std::string(SHELL_CONTENT) + " " + arguments + " >" + (scratch / "out.txt").string() + " 2>&1").c_str());
  }
  std::string Output() { return assetstest::ReadFile(scratch / "out.txt"); }
};

// Follows a package from source files through the program to a loaded asset, with the signature
// and the encryption both in use.
TEST_F(ContentProgram, builds_a_package_the_checked_in_settings_accept) {
  Write("content/" + std::string(assets::kRulesFileName),
        R"({"package": "DefaultPackage", "bundles": [{"name": "code", "include": ["Scripts/*"], "encrypted": true},
                                                       {"name": "rest", "include": ["*"]}]})");
  Write("content/Scripts/HotUpdate.dll.bytes", "module bytes");
  Write("content/Scenes/Main.scene", R"({"entities": [{"name": "Main"}]})");
  // This private key must pair with the public key in the built-in settings, or the package built
  // here would not verify below.
  const std::string key = std::string(SHELL_SOURCE_DIR) + "/config/development-keys/manifest-signing.development.key";
  ASSERT_EQ(RunProgram("--source " + (scratch.path / "content").string() + " --out " + (scratch.path / "served").string() + " --builtin " +
                       (scratch.path / "builtin").string() + " --version 1.2.0 --signing-key " + key),
            0)
      << Output();
  // Three files were written but two assets are expected: the rules file is not content, and the
  // script counts once although the pattern of the second bundle is a bare star.
  EXPECT_NE(Output().find("package DefaultPackage 1.2.0 (sequence 1): 2 bundles, 2 assets"), std::string::npos) << Output();
  EXPECT_TRUE(fs::exists(scratch / "served/DefaultPackage.version"));
  EXPECT_TRUE(fs::exists(scratch / "builtin/DefaultPackage_1.2.0.manifest"));

  // The launcher's own settings verify it and its hook opens the encrypted bundle.
  assets::AssetSystem::SetManifestPublicKey(DeploymentSettings::BuiltIn().manifestPublicKey);
  // Opens the --builtin copy, not the served one, so the files meant to ship with the launcher are
  // the ones checked.
  auto package = OpenOffline(scratch / "builtin", std::make_shared<AssetDecrypt>());
  // The asset is asked for without the .bytes ending of its source file. It lies in the encrypted
  // bundle, so getting the original text back shows that the program's encryption and the
  // launcher's hook agree.
  auto code = package->LoadAssetSync<assets::TextAsset>("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), assets::OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<assets::TextAsset>()->text(), "module bytes");
}

TEST_F(ContentProgram, each_build_numbers_its_manifest_one_higher_and_an_old_build_can_be_signed_again_higher) {
  Write("content/" + std::string(assets::kRulesFileName), R"({"package": "DefaultPackage", "bundles": [{"name": "all", "include": ["*"]}]})");
  const std::string key = std::string(SHELL_SOURCE_DIR) + "/config/development-keys/manifest-signing.development.key";
  const std::string build = "--source " + (scratch.path / "content").string() + " --out " + (scratch.path / "served").string() +
                            " --signing-key " + key + " --version ";
  struct Step {
    std::string arguments;
    std::string version;  // whose manifest the step writes, and the one the version file names after it
    std::uint64_t sequence;
  };
  // The steps share one output directory and depend on their order. Two plain builds get 1 and 2,
  // the third sets 9 itself, and signing 1.0.0 again gets 9 + 1 = 10, above the highest number so
  // far and not above its own old 1.
  const Step steps[] = {
      {build + "1.0.0", "1.0.0", 1},
      {build + "1.0.1", "1.0.1", 2},
      {build + "1.0.2 --sequence 9", "1.0.2", 9},
      {"--resign 1.0.0 --out " + (scratch.path / "served").string() + " --signing-key " + key, "1.0.0", 10},
  };
  const auto builtInKey = assets::PublicKeyFromBase64(DeploymentSettings::BuiltIn().manifestPublicKey);
  ASSERT_TRUE(builtInKey.ok()) << builtInKey.error();
  const auto& publicKey = *builtInKey;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments);
    // Changes the content before each build. The --resign step names no source directory, so this
    // write does not matter to it.
    Write("content/Texts/a.txt", step.version);
    ASSERT_EQ(RunProgram(step.arguments), 0) << Output();
    EXPECT_NE(Output().find("sequence " + std::to_string(step.sequence)), std::string::npos) << Output();
    // Reading with the public key ties the number to a signed manifest, not just to the printed
    // output.
    const auto manifest = ValueOf(assets::ReadManifest(
        assetstest::ReadFile(scratch / ("served/" + assets::ManifestFileName("DefaultPackage", step.version))), publicKey));
    EXPECT_EQ(manifest.sequence, step.sequence);
    // After the last step the version file names 1.0.0 again, so signing an old build again also
    // makes it the current one.
    EXPECT_EQ(assetstest::ReadFile(scratch / "served/DefaultPackage.version"), step.version + "\n");
  }
  // Signing again needs a key just as a build does, and a sequence number cannot be negative.
  EXPECT_THROW(ContentOptions::Parse({"--resign", "1.0.0", "--out", "x"}), contenttool::UsageError);
  EXPECT_THROW(ContentOptions::Parse({"--resign", "1", "--out", "x", "--signing-key", "k", "--sequence", "-1"}),
               contenttool::UsageError);
}

TEST_F(ContentProgram, content_that_cannot_be_built_fails_with_its_problems) {
  Write("content/" + std::string(assets::kRulesFileName), R"({"package": "DefaultPackage", "bundles": []})");
  Write("content/a.txt", "a");
  // Makes a valid key first, so that the build below can fail only because of its content.
  ASSERT_EQ(RunProgram("--new-signing-key " + (scratch.path / "k").string()), 0) << Output();
  // 32 bytes fill eleven groups of three, the last one padded, and each group gives four
  // characters: 44, plus the line break makes 45.
  EXPECT_EQ(Output().size(), 45u);  // Base64 of 32 bytes and a line break
  const int status = RunProgram("--source " + (scratch.path / "content").string() + " --out " + (scratch.path / "o").string() +
                                " --version 1 --signing-key " + (scratch.path / "k").string());
  // The rules list no bundles, so a.txt has nowhere to go. The program refuses the build and names
  // the asset instead of leaving it out.
  EXPECT_EQ(WEXITSTATUS(status), contenttool::kExitBuildFailed);
  EXPECT_NE(Output().find("a: no bundle rule takes it"), std::string::npos) << Output();
  // An incomplete command line has its own exit code, so a calling script can tell it from content
  // that failed to build.
  EXPECT_EQ(WEXITSTATUS(RunProgram("--out x")), contenttool::kExitUsage);
}

TEST_F(ContentProgram, a_signing_key_file_that_is_not_a_key_is_named_by_its_path) {
  // One bundle takes everything, so the rules and the content are good and the key file is the
  // only cause of failure.
  Write("content/" + std::string(assets::kRulesFileName), R"({"package": "DefaultPackage", "bundles": [{"name": "all", "include": ["*"]}]})");
  Write("content/a.txt", "a");
  for (const char* text : {"not-b64", "c2hvcnQ="}) {  // not Base64; Base64 of too few bytes
    SCOPED_TRACE(text);
    Write("bad.key", text);
    const std::string key = (scratch.path / "bad.key").string();
    const int status = RunProgram("--source " + (scratch.path / "content").string() + " --out " +
                                  (scratch.path / "o").string() + " --version 1 --signing-key " + key);
    // The command line itself is well formed, so a bad key file counts as a failed build and not
    // as a usage error.
    EXPECT_EQ(WEXITSTATUS(status), contenttool::kExitBuildFailed);
    EXPECT_NE(Output().find("the signing key " + key + " is not Base64 of 32 bytes"), std::string::npos) << Output();
  }
}

}  // namespace
