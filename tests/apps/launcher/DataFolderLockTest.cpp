// One launcher per data folder: the lock itself, a lock whose launcher was killed, every way of
// starting the launcher against a folder that is held (in this process, the program, the Java
// host), and two launchers started together on a fresh folder, ten times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartFlowFixture.h"
#include "apps/launcher/DataFolderLock.h"
#include "apps/launcher/LauncherOptions.h"

namespace {

namespace fs = std::filesystem;
using enginetest::ReadFile;
using launcher::DataFolderLock;
using launchertest::OnlineStart;

constexpr const char* kInUse = "another launcher is running on the data folder ";

// The names in `folder`, and below it.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).generic_string());
  return names;
}

TEST(DataFolderLock, a_second_lock_of_a_folder_is_refused_until_the_first_is_released) {
  enginetest::TempFolder scratch;
  const fs::path data = scratch.Path() / "fresh" / "data";  // made by the lock
  std::optional<core::Result<DataFolderLock>> first(DataFolderLock::Acquire(data));
  ASSERT_TRUE(*first) << first->error();
  EXPECT_TRUE((*first)->Holds());
  EXPECT_TRUE(fs::is_regular_file(data / DataFolderLock::kFileName));

  const auto second = DataFolderLock::Acquire(data);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find(kInUse + data.string()), std::string::npos) << second.error();
  EXPECT_TRUE(DataFolderLock::Acquire(scratch.Path() / "other"));  // another folder is free

  first.reset();
  const auto third = DataFolderLock::Acquire(data);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->Holds());
}

// Launchers whose standard error goes to a file, so that a refused one's message can be read.
class HeldDataFolder : public OnlineStart {
 protected:
  struct Ended {
    int exitCode = -1;
    std::string standardError;
  };
  // Starts `command` in a process of its own, with programEnvironment added to this one's and
  // standard error written to `errors`.
  pid_t Start(std::vector<std::string> command, const fs::path& errors) {
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = programEnvironment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return child;
  }
  // The program on the data folder `data`, its trace and standard error beside the folder.
  pid_t StartProgram(const fs::path& data, const std::string& name,
                     std::vector<std::string> extra = {"--until", "main"}) {
    std::vector<std::string> command = CommonArguments();
    command.insert(command.begin(), SHELL_LAUNCHER_PROGRAM);
    command.insert(command.end(), {"--data-dir", data.string(), "--trace", TraceOf(data, name).string()});
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), deviceArguments.begin(), deviceArguments.end());
    return Start(std::move(command), ErrorsOf(data, name));
  }
  // Waits for `child` (bounded: every launcher here has --max-seconds).
  Ended Await(pid_t child, const fs::path& data, const std::string& name) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(ErrorsOf(data, name))};
  }
  static fs::path TraceOf(const fs::path& data, const std::string& name) {
    return data.string() + "." + name + ".trace.jsonl";
  }
  static fs::path ErrorsOf(const fs::path& data, const std::string& name) {
    return data.string() + "." + name + ".stderr.txt";
  }
  // A text preference in the data folder's prefs.json ("" when there is none).
  static std::string Pref(const fs::path& data, const std::string& key) {
    const nlohmann::json prefs = nlohmann::json::parse(ReadFile(data / "prefs.json"), nullptr, false);
    if (!prefs.is_object() || !prefs.contains("values") || !prefs["values"].contains(key)) return {};
    const nlohmann::json& value = prefs["values"][key];
    return value.contains("text") ? value["text"].get<std::string>() : std::string();
  }
};

TEST_F(HeldDataFolder, a_lock_whose_launcher_was_killed_is_free_at_once) {
  Prepare();
  const fs::path data = folder.Path() / "data";
  const pid_t child = StartProgram(data, "killed", {"--until", "quit"});  // runs until it is ended
  // Its trace begins after it has taken the lock.
  ASSERT_TRUE(testing_support::StepWithin([&] { return !ReadFile(TraceOf(data, "killed")).empty(); }, [] {},
                                          std::chrono::seconds(20), std::chrono::milliseconds(5)));
  EXPECT_FALSE(DataFolderLock::Acquire(data));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const auto after = DataFolderLock::Acquire(data);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->Holds());
}

TEST_F(HeldDataFolder, every_launcher_on_a_held_folder_exits_with_its_code_and_message_touching_nothing) {
  Prepare();
  const fs::path data = folder.Path() / "data";
  const auto held = DataFolderLock::Acquire(data);
  ASSERT_TRUE(held) << held.error();
  const std::set<std::string> before = Listing(data);
  const std::string message = kInUse + data.string();

  // In this process: the lock is an open file of its own, so the host's RunLauncher is refused too.
  {
    ::testing::internal::CaptureStderr();
    const int code = Run({"--until", "main", "--data-dir", data.string()}).exitCode;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, launcher::kExitDataFolderInUse);
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
  }
  // The program, and the Java host that runs the same launcher as a native library.
  programEnvironment = {"ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"};
  if (std::string(SHELL_JAVA_HOST_PRELOAD).size()) programEnvironment.push_back("LD_PRELOAD=" SHELL_JAVA_HOST_PRELOAD);
  std::vector<std::string> javaHost = {SHELL_JAVA_EXECUTABLE, "-jar", SHELL_JAVA_HOST_JAR};
  for (const std::string& argument : CommonArguments()) javaHost.push_back(argument);
  javaHost.insert(javaHost.end(), {"--until", "main", "--data-dir", data.string(), "--trace",
                                   TraceOf(data, "java").string()});
  struct Case {
    const char* launcher;
    pid_t child;
  };
  const std::vector<Case> cases = {{"program", StartProgram(data, "program")},
                                   {"java", Start(javaHost, ErrorsOf(data, "java"))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    const Ended ended = Await(c.child, data, c.launcher);
    EXPECT_EQ(ended.exitCode, launcher::kExitDataFolderInUse) << ended.standardError;
    EXPECT_NE(ended.standardError.find(message), std::string::npos) << ended.standardError;
    EXPECT_FALSE(fs::exists(TraceOf(data, c.launcher)));  // it stopped before its trace
  }
  EXPECT_EQ(Listing(data), before);
}

TEST_F(HeldDataFolder, of_two_launchers_started_together_on_a_fresh_folder_one_runs_and_the_other_exits_ten_times) {
  Prepare();
  // Ten folders, five at a time: each pair races for its own folder.
  for (int first = 0; first < 10; first += 5) {
    std::vector<std::pair<pid_t, pid_t>> pairs;
    for (int round = first; round < first + 5; ++round) {
      const fs::path data = folder.Path() / ("data-" + std::to_string(round));
      const pid_t a = StartProgram(data, "a");
      pairs.emplace_back(a, StartProgram(data, "b"));
    }
    for (int round = first; round < first + 5; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const fs::path data = folder.Path() / ("data-" + std::to_string(round));
      const Ended endedA = Await(pairs[static_cast<std::size_t>(round - first)].first, data, "a");
      const Ended endedB = Await(pairs[static_cast<std::size_t>(round - first)].second, data, "b");
      const std::multiset<int> codes = {endedA.exitCode, endedB.exitCode};
      ASSERT_EQ(codes, (std::multiset<int>{launcher::kExitReached, launcher::kExitDataFolderInUse}))
          << endedA.standardError << endedB.standardError;
      const bool aRan = endedA.exitCode == launcher::kExitReached;
      const Ended& refused = aRan ? endedB : endedA;
      EXPECT_NE(refused.standardError.find(kInUse), std::string::npos) << refused.standardError;

      launchertest::StartResult ran;
      ReadTrace(ran, TraceOf(data, aRan ? "a" : "b"));
      EXPECT_TRUE(ran.Saw("scene", "name", "Scenes/Main")) << ran.Dump();
      EXPECT_TRUE(ran.Of("tip").empty()) << ran.Dump();  // no download failure, no network tip
      // The preferences the start and the game code wrote are all in the file.
      EXPECT_FALSE(Pref(data, "ResVersionNum").empty());
      EXPECT_EQ(Pref(data, "GameConfig_ResVersionNum"), Pref(data, "ResVersionNum"));
    }
  }
}

}  // namespace
