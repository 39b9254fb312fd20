// The shell-devserver program: the port on its first stdout line, a log line per request, its
// options, its exit codes, and SIGTERM to stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/TempFolder.h"

namespace {

// The program running with its stdout and stderr on one pipe.
class Program : public testtools::ChildProgram {
 public:
  explicit Program(std::vector<std::string> args) : ChildProgram(DEVSERVER_PROGRAM, std::move(args)) {}
};

TEST(Program, prints_its_port_first_logs_each_request_and_stops_on_sigterm) {
  const enginetest::TempFolder folder;
  folder.Write("content/DefaultPackage.version", "1.0.0");
  const auto scenario = folder.Write("scenario.json", R"({"contentVersion": "1.0.3", "roleName": "Tester"})");
  Program program({"--port", "0", "--content", (folder / "content").string(), "--scenario", scenario.string(),
                   "--analytics", (folder / "records.jsonl").string()});
  const std::string first = program.ReadLine();
  const int port = std::stoi(first);
  ASSERT_GT(port, 0) << first;
  // stoi would also accept "8080 ready"; comparing the text shows that the line holds the number
  // alone.
  ASSERT_EQ(first, std::to_string(port));

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10);
  const auto version = client.Get("/content/Android/1.0.3/DefaultPackage.version?t=5", {{"platform", "Android"}});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "1.0.0");
  // The query "?t=5" is left out of the logged path, and the version header that was not sent
  // shows as "-".
  EXPECT_EQ(program.ReadLine(), "GET /content/Android/1.0.3/DefaultPackage.version version=- platform=Android -> 200");

  program.Signal(SIGTERM);
  // 0 also shows that the program handled the signal, since Wait gives -1 for a child killed by
  // one.
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Program, sigint_stops_it_too) {
  Program program({});
  ASSERT_GT(std::stoi(program.ReadLine()), 0);
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Program, bad_usage_exits_with_2_and_says_why) {
  const enginetest::TempFolder folder;
  const auto unknownKey = folder.Write("unknown.json", R"({"states": {"logon": 3}})");
  const auto badSettings = folder.Write("settings.json", R"({"kee": "x"})");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port", "eighty"}, "--port takes a decimal number"},
      {{"--port", "70000"}, "--port takes a decimal number"},
      {{"--port"}, "--port needs a value"},
      {{"--colour", "blue"}, "unknown option --colour"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--content", (folder / "missing").string()}, "not a folder"},
      {{"--scenario", unknownKey.string()}, "unknown key \"states.logon\""},
      {{"--scenario", (folder / "missing.json").string()}, "cannot read the scenario"},
      {{"--settings", badSettings.string()}, "unknown key \"kee\""},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args.front());
    Program program(args);
    const std::string output = program.ReadAll();
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_NE(output.find(said), std::string::npos) << output;
    EXPECT_NE(output.find("usage: shell-devserver"), std::string::npos) << output;
  }
}

TEST(Program, port_in_use_exits_with_1) {
  // `first` lives until the end of the test and so holds its port while `second` tries to bind it.
  Program first({});
  const std::string port = first.ReadLine();
  ASSERT_GT(std::stoi(port), 0);
  Program second({"--port", port});
  const std::string output = second.ReadAll();
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(output.find("cannot bind 127.0.0.1:" + port), std::string::npos) << output;
}

}  // namespace
