// A studio's own signing key, from the key to the first start: docs/content.md's walk-through run
// as it is written there (the block is read from the doc, so the two cannot drift apart), and the
// start-up line that names the key, the file and the command when the built-in copy was signed
// with another key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using launchertest::ChildProcess;

const fs::path kSource = SHELL_SOURCE_DIR;
const fs::path kBuild = SHELL_BINARY_DIR;

// The lines of the fenced block of `doc` that opens with "```sh <name>".
std::string FencedBlock(const fs::path& doc, const std::string& name) {
  std::ifstream in(doc);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh " + name) {
      inside = true;
    } else if (inside && line.starts_with("```")) {
      return block;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return {};
}

TEST(OwnKey, own_key_walkthrough_of_docs_content_md_reaches_the_main_scene) {
  const std::string script = FencedBlock(kSource / "docs/content.md", "own-key-walkthrough");
  ASSERT_NE(script.find("--new-signing-key"), std::string::npos) << "docs/content.md has no walk-through block";
  enginetest::TempFolder folder;
  const fs::path work = folder / "studio";
  const fs::path output = folder / "walkthrough.out";
  ChildProcess run({.argv = {"/bin/sh", "-e", "-c", script},
                    .cwd = kSource,
                    .env = {{"REPO", kSource.string()},
                            {"BUILD", kBuild.string()},
                            {"WORK", work.string()},
                            {"PORT", std::to_string(launchertest::FreeLoopbackPort())}},
                    .output = output});
  ASSERT_EQ(run.Wait(std::chrono::seconds(150)), 0) << enginetest::ReadFile(output);
  // The launcher reached the main scene with the studio's key: its code ran from the content.
  const std::string log = enginetest::ReadFile(work / "data/logs/launcher.log");
  EXPECT_NE(log.find("HotUpdate.dll loaded"), std::string::npos) << log;
  EXPECT_EQ(log.find("does not verify"), std::string::npos) << log;
}

// The development build's built-in copy (signed with the development key) under settings that
// name another key: the start says so in one line, and with --debug on the screen, while the
// player's tip stays the failed-update one.
TEST(OwnKey, a_built_in_copy_signed_with_another_key_is_named_at_start_and_on_the_debug_screen) {
  enginetest::TempFolder folder;
  ChildProcess key({.argv = {(kBuild / "apps/content/shell-content").string(), "--new-signing-key",
                             (folder / "studio.key").string()},
                    .output = folder / "key.out"});
  ASSERT_EQ(key.Wait(std::chrono::seconds(30)), 0);
  std::string publicKey = enginetest::ReadFile(folder / "key.out");
  publicKey = publicKey.substr(0, publicKey.find('\n'));
  ASSERT_FALSE(publicKey.empty());
  // No service needs to answer: the built-in copy is opened before the first request.
  folder.Write("settings.json", R"({"manifestPublicKey":")" + publicKey +
                                    R"(","getUrl":"http://127.0.0.1:9/userServer/getServerAddr"})");
  const fs::path builtin = kBuild / "Resources/Packages/DefaultPackage";

  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "with --debug" : "without --debug");
    const fs::path snapshots = folder / (debug ? "debug" : "plain");
    std::vector<std::string> argv = {SHELL_LAUNCHER_PROGRAM, "--settings", (folder / "settings.json").string(),
                                     "--builtin", builtin.string(), "--data-dir", (snapshots / "data").string(),
                                     "--headless", "--until", "tip", "--snapshot", snapshots.string(),
                                     "--max-seconds", "60"};
    if (debug) argv.push_back("--debug");
    const fs::path output = folder / "launcher.out";
    ChildProcess launcher({.argv = argv, .output = output});
    ASSERT_EQ(launcher.Wait(std::chrono::seconds(90)), 5) << enginetest::ReadFile(output);

    const std::string log = enginetest::ReadFile(output);
    const auto line = log.find("content: the built-in copy's manifest");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string said = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(said.find((builtin / "DefaultPackage_0.9.0.manifest").string()), std::string::npos) << said;
    EXPECT_NE(said.find("manifestPublicKey " + publicKey), std::string::npos) << said;
    EXPECT_NE(said.find("signed with the development key"), std::string::npos) << said;
    EXPECT_NE(said.find("--signing-key YOUR-KEY-FILE --builtin " + builtin.string()), std::string::npos) << said;

    // The text screen's rows, trimmed and joined, so that the notice reads across its wrapping.
    std::string screen;
    for (const auto& entry : fs::directory_iterator(snapshots)) {
      if (!entry.path().filename().string().ends_with("-tip-InitFail.txt")) continue;
      std::istringstream rows(enginetest::ReadFile(entry.path()));
      for (std::string row; std::getline(rows, row);) screen += row.substr(0, row.find_last_not_of(' ') + 1) + " ";
    }
    ASSERT_FALSE(screen.empty()) << "the player's tip is the failed-update one";
    EXPECT_EQ(screen.find("does not verify with the deployment settings'") != std::string::npos, debug) << screen;
  }
}

}  // namespace
