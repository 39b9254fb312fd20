// The installed package as a studio uses it: `cmake --install` into a scratch prefix, the
// template module (templates/game-module) configured and built against it with
// find_package(LauncherShell), its content packed by the installed shell-content, and a start
// of the installed launcher against the installed development services that reaches the main
// scene and runs the module's code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ChildProgram.h"
#include "support/ToolRunner.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testtools::ToolResult;

// Runs a shell command with its standard error merged into the output, bounded to `seconds`.
Outcome RunCommand(const std::string& command, int seconds = 240) {
  // The redirection binds to the last command in the string, so callers pass one command at a
  // time.
  return testtools::RunTool(command + " 2>&1", seconds);
}

// Single quotes keep spaces and dollar signs literal for the shell. The path itself must not
// contain a single quote, which would end the quoting early.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Every test gets its own fixture object, and so its own scratch folder and a fresh install;
// nothing one test leaves behind reaches another.
class InstalledPackage : public testing::Test {
 protected:
  void SetUp() override {
    // Installs from the build tree that is already there. A failed assertion here makes gtest skip
    // the test body, so the tests can rely on a complete prefix.
    const Outcome installed = RunCommand(std::string(SHELL_CMAKE_COMMAND) + " --install " + Quoted(SHELL_BINARY_DIR) +
                                  " --prefix " + Quoted(prefix));
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }

  // Must stay declared before prefix: members are initialised in declaration order, and prefix
  // reads this folder's path.
  enginetest::TempFolder folder;
  const fs::path prefix = folder.Path() / "prefix";
};

TEST_F(InstalledPackage, holds_the_programs_their_resources_and_only_public_headers_at_the_top) {
  for (const char* program : {"shell-launcher", "shell-devserver", "shell-content"})
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / program)) << program;
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/launcher-shell/Resources/Scenes/Launcher.json"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/launcher-shell/Resources/Packages/DefaultPackage/DefaultPackage.version"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "lib/cmake/LauncherShell/LauncherShellConfig.cmake"));
  // An extra directory or loose header beside "launcher" fails here, since it would land in the
  // include path of each user of the package. A missing include directory makes the iterator
  // throw, which also fails the test.
  for (const auto& entry : fs::directory_iterator(prefix / "include")) EXPECT_EQ(entry.path().filename(), "launcher");
  for (const auto& entry : fs::directory_iterator(prefix / "include/launcher")) {
    if (entry.is_directory()) EXPECT_EQ(entry.path().filename(), "internal");
    else EXPECT_EQ(entry.path().extension(), ".h") << entry.path();
  }
  // Starting the installed copy shows that it can load and run from the prefix, which the file
  // checks above cannot tell.
  const Outcome version = RunCommand(Quoted(prefix / "bin/shell-launcher") + " --version", 30);
  EXPECT_EQ(version.exitCode, 0) << version.output;
}

TEST_F(InstalledPackage, the_pkg_config_flags_build_a_module_without_cmake) {
  const Outcome flags = RunCommand("env PKG_CONFIG_PATH=" + Quoted(prefix / "lib/pkgconfig") +
                            " pkg-config --cflags launcher-shell-module", 30);
  ASSERT_EQ(flags.exitCode, 0) << flags.output;
  // The trailing newline has to go because the flags are pasted into the middle of the next
  // command. Left in, it would end that command before -shared and the source file.
  std::string cflags = flags.output;
  while (!cflags.empty() && (cflags.back() == '\n' || cflags.back() == ' ')) cflags.pop_back();
  const fs::path module = folder.Path() / "HotUpdate.dll";
  // The flags stay unquoted so that the shell splits them into separate arguments.
  const Outcome built = RunCommand(std::string(SHELL_CXX_COMPILER) + " " + cflags + " -shared -o " + Quoted(module) + " " +
                            Quoted(fs::path(SHELL_SOURCE_DIR) / "templates/game-module/src/TemplateGame.cpp"));
  ASSERT_EQ(built.exitCode, 0) << built.output;
  // With -D and --defined-only, nm lists just the dynamic symbols the module itself defines, so an
  // entry point that is hidden or merely referenced is not found.
  EXPECT_NE(RunCommand("nm -D --defined-only " + Quoted(module), 30).output.find("GameModuleEntry"), std::string::npos);
}

TEST_F(InstalledPackage, the_template_module_built_against_it_starts_to_the_main_scene_in_the_installed_launcher) {
  const fs::path build = folder.Path() / "template-build";
  // The prefix path leads find_package to the scratch install. Generator, make program and
  // compiler are passed on explicitly so that the module does not depend on the machine's
  // defaults.
  const Outcome configured = RunCommand(std::string(SHELL_CMAKE_COMMAND) + " -S " +
                                 Quoted(fs::path(SHELL_SOURCE_DIR) / "templates/game-module") + " -B " +
                                 Quoted(build) + " -G '" + SHELL_CMAKE_GENERATOR + "' -DCMAKE_MAKE_PROGRAM=" +
                                 Quoted(SHELL_MAKE_PROGRAM) + " -DCMAKE_CXX_COMPILER=" + Quoted(SHELL_CXX_COMPILER) +
                                 " -DCMAKE_PREFIX_PATH=" + Quoted(prefix));
  ASSERT_EQ(configured.exitCode, 0) << configured.output;
  const Outcome built = RunCommand(std::string(SHELL_CMAKE_COMMAND) + " --build " + Quoted(build));
  ASSERT_EQ(built.exitCode, 0) << built.output;
  // One build has to yield both the compiled module and the packed content that the server below
  // hands out.
  ASSERT_TRUE(fs::is_regular_file(build / "game/Scripts/HotUpdate.dll"));
  ASSERT_TRUE(fs::is_regular_file(build / "served/DefaultPackage.version"));

  // Port 0 lets the system pick a free port, so parallel runs do not collide. The server's first
  // output line is read back as the port in use.
  testtools::ChildProgram services((prefix / "bin/shell-devserver").string(),
                                   {"--port", "0", "--content", (build / "served").string()});
  const std::string port = services.ReadLine();
  ASSERT_FALSE(port.empty());
  ASSERT_GT(std::stoi(port), 0) << port;
  const std::string base = "http://127.0.0.1:" + port;
  const fs::path settings = folder.Write("settings.json", R"({"getUrl": ")" + base + R"(/userServer/getServerAddr",
    "url": ")" + base + R"(/userServer/getServerData", "logServer": ")" + base + R"(/logServers/dotLog",
    "loginJsonUrl": ")" + base + R"(/userlist.json"})");

  // Serves both as the launcher's stop condition and as the final check, so it must match the
  // module's log text and content version exactly.
  const std::string running = "template game: running (content 1.0.0)";
  testtools::ChildProgram launcher((prefix / "bin/shell-launcher").string(),
                                   {"--data-dir", (folder.Path() / "data").string(), "--settings", settings.string(),
                                    "--headless", "--press", "DownLoadTip=ok", "--until", "log:" + running,
                                    "--max-seconds", "60"});
  // Output is drained before waiting for the exit code. The launcher's own limit of 60 seconds is
  // shorter than the 90 allowed here, so it normally ends by itself first.
  const std::string output = launcher.ReadAll();
  EXPECT_EQ(launcher.Wait(90), 0) << output;
  EXPECT_NE(output.find(running), std::string::npos) << output;
}

}  // namespace
