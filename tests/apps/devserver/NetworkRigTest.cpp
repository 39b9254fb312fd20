// The network-conditions rig of the development services: latency, a paced body, a stall that
// holds the connection until it is lifted or the client gives up, a reset at a byte, requests
// accepted and never answered, all changed while the services run; and Stop() with all of them
// in progress.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "RunningServices.h"
#include "apps/devserver/NetworkConditions.h"
#include "support/StepWithin.h"
#include "support/TempFolder.h"

namespace {

using devserver::NetworkConditions;
using devservertest::RunningServices;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kFile = "/content/Android/1.0.0/data.bundle";
constexpr std::size_t kFileSize = 300000;

// A file whose bytes all differ from their neighbours, so a missing or repeated piece shows.
std::string FileBytes() {
  std::string bytes(kFileSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// Services serving one content file, with the scenario's "network" object given.
struct RiggedServices {
  explicit RiggedServices(const std::string& network = "{}")
      : running([&] {
          folder.Write("data.bundle", FileBytes());
          devserver::Options options;
          options.contentDir = folder.Path();
          options.scenario = devserver::Scenario::Parse(R"({"network": )" + network + "}", "test");
          return options;
        }()) {}
  enginetest::TempFolder folder;
  RunningServices running;
};

// Waits up to 10 s of real time for `done`.
bool Within(const std::function<bool()>& done) { return testing_support::StepWithin(done, [] {}, 10s, 2ms); }

// One request written by hand on a plain socket, read until the connection ends: how many bytes
// came and how it ended (0: closed in order, else the errno, ECONNRESET for a reset; ETIMEDOUT
// when `quiet` passed with no byte).
class RawRequest {
 public:
  RawRequest(int port, const std::string& head) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to the services");
    ::send(_fd, head.data(), head.size(), MSG_NOSIGNAL);
  }
  ~RawRequest() { ::close(_fd); }
  RawRequest(const RawRequest&) = delete;
  RawRequest& operator=(const RawRequest&) = delete;

  struct Outcome {
    std::string bytes;
    int error = 0;
  };
  // Reads until the connection ends, or until `quiet` passes without a byte.
  Outcome Read(std::chrono::milliseconds quiet = 10s) {
    Outcome outcome;
    char buffer[16384];
    for (;;) {
      pollfd watch{_fd, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(quiet.count())) <= 0) {
        outcome.error = ETIMEDOUT;
        return outcome;
      }
      const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        outcome.bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      outcome.error = got == 0 ? 0 : errno;
      return outcome;
    }
  }

 private:
  int _fd = -1;
};

std::string Get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

// The body of a raw answer (after the head); empty when there is no whole head.
std::string BodyOf(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

TEST(NetworkRig, conditions_cover_their_path_or_every_path_below_a_prefix) {
  devserver::NetworkTable table;
  table.Set("/", {});
  table.Set("/content/", {});
  table.Set("/content/Android/1.0.0/a.bundle", {});
  table.Set("/login", {});  // no "/" at the end: that path alone
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"/content/Android/1.0.0/a.bundle", "/content/Android/1.0.0/a.bundle"},
      {"/content/Android/1.0.0/b.bundle", "/content/"},
      {"/content/", "/content/"},
      {"/login", "/login"},
      {"/login/login", "/"},
      {"/userServer/getServerData", "/"},
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(devserver::NetworkKeyOf(table, path), key);
  }
  devserver::NetworkTable narrow;
  narrow.Set("/content/", {});
  EXPECT_FALSE(devserver::NetworkKeyOf(narrow, "/contents"));
  EXPECT_FALSE(devserver::NetworkKeyOf(narrow, "/userServer/getServerData"));
}

TEST(NetworkRig, pace_and_latency_hold_the_answer_to_their_rate_and_the_bytes_arrive_whole) {
  // Lower bounds only: a slow machine may take longer, never less.
  struct Case {
    const char* network;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {R"({"/content/": {"bytesPerSecond": 600000}})", 450ms},  // 300 kB at 600 kB/s: 0.5 s
      {R"({"/content/": {"latency": 0.3}})", 300ms},
      {R"({"/": {"latency": 0.2, "bytesPerSecond": 1500000}})", 350ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    RiggedServices rigged(c.network);
    const auto start = Clock::now();
    const auto answer = rigged.running.Client().Get(kFile);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body == FileBytes());
    EXPECT_GE(took, c.atLeast);
  }
}

TEST(NetworkRig, a_pace_changed_while_the_body_is_sent_applies_to_the_rest) {
  RiggedServices rigged(R"({"/content/": {"bytesPerSecond": 1000}})");  // 300 s for the whole file
  std::atomic<std::size_t> received{0};
  const auto deadline = Clock::now() + 20s;
  auto download = std::async(std::launch::async, [&] {
    return rigged.running.Client().Get(kFile, [&](const char*, std::size_t length) {
      received += length;
      return Clock::now() < deadline;  // the bound of this test
    });
  });
  ASSERT_TRUE(Within([&] { return received > 0; }));
  rigged.running.services.SetNetwork("/content/", NetworkConditions{});  // no pace
  const auto answer = download.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(received, kFileSize);
}

TEST(NetworkRig, stall_holds_the_connection_until_lifted_and_a_resumed_range_stalls_at_once) {
  RiggedServices rigged(R"({"/content/": {"stallAfter": 100000}})");
  devserver::DevServices& services = rigged.running.services;
  RawRequest whole(rigged.running.port, Get(kFile));
  const auto first = whole.Read(300ms);
  EXPECT_EQ(first.error, ETIMEDOUT);  // open, but nothing more comes
  EXPECT_TRUE(BodyOf(first.bytes) == FileBytes().substr(0, 100000));
  EXPECT_EQ(services.HeldAnswers(), 1);

  // A resumed download from the stall point gets no status line either.
  RawRequest resumed(rigged.running.port, Get(kFile, "Range: bytes=100000-\r\n"));
  ASSERT_TRUE(Within([&] { return services.HeldAnswers() == 2; }));
  EXPECT_EQ(resumed.Read(100ms).bytes, "");

  services.LiftNetwork("/content/");
  EXPECT_TRUE(BodyOf(first.bytes + whole.Read().bytes) == FileBytes());
  const auto rest = resumed.Read();
  EXPECT_TRUE(rest.bytes.starts_with("HTTP/1.1 206"));
  EXPECT_TRUE(BodyOf(rest.bytes) == FileBytes().substr(100000));
  EXPECT_EQ(services.HeldAnswers(), 0);
}

TEST(NetworkRig, a_held_answer_ends_when_its_client_gives_up) {
  for (const char* network : {R"({"/content/": {"stallAfter": 1000}})", R"({"/": {"neverAnswer": true}})"}) {
    SCOPED_TRACE(network);
    RiggedServices rigged(network);
    auto client = rigged.running.Client();
    client.set_read_timeout(0, 300000);
    EXPECT_FALSE(client.Get(kFile));
    // The client closed its end; the services notice and let the connection go.
    EXPECT_TRUE(Within([&] { return rigged.running.services.HeldAnswers() == 0; }));
  }
}

TEST(NetworkRig, reset_sends_the_bytes_before_it_then_a_tcp_reset) {
  struct Case {
    const char* network;
    const char* range;     // of the request, "" for none
    std::size_t bodyBytes;  // of the answer, before the reset
    bool head;              // whether a status line came first
  };
  const Case cases[] = {
      {R"({"/content/": {"resetAfter": 0}})", "", 0, false},
      {R"({"/content/": {"resetAfter": 150001}})", "", 150001, true},
      {R"({"/content/": {"resetAfter": 150001}})", "bytes=100000-", 50001, true},
      {R"({"/content/": {"resetAfter": 150001}})", "bytes=200000-", 0, false},  // past the point: at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " " + c.range);
    RiggedServices rigged(c.network);
    RawRequest request(rigged.running.port, Get(kFile, *c.range ? std::string("Range: ") + c.range + "\r\n" : ""));
    const auto outcome = request.Read();
    EXPECT_EQ(outcome.error, ECONNRESET);
    EXPECT_EQ(outcome.bytes.starts_with("HTTP/1.1 "), c.head);
    EXPECT_EQ(BodyOf(outcome.bytes).size(), c.bodyBytes);
  }
}

TEST(NetworkRig, times_limits_a_reset_to_the_first_try_so_the_resumed_download_completes) {
  RiggedServices rigged(R"({"/content/": {"resetAfter": 120000, "times": 1}})");
  RawRequest first(rigged.running.port, Get(kFile));
  const std::string part = BodyOf(first.Read().bytes);
  ASSERT_EQ(part.size(), 120000u);
  const auto rest = rigged.running.Client().Get(kFile, httplib::Headers{{"Range", "bytes=120000-"}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_TRUE(part + rest->body == FileBytes());
}

TEST(NetworkRig, unanswered_requests_hold_no_other_request_back_and_are_answered_once_lifted) {
  RiggedServices rigged(R"({"/logServers/dotLog": {"neverAnswer": true}})");
  devserver::DevServices& services = rigged.running.services;
  const std::string post =
      "POST /logServers/dotLog HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 4\r\n\r\nxxxx";
  std::vector<std::unique_ptr<RawRequest>> posts;
  for (int i = 0; i < 50; ++i) posts.push_back(std::make_unique<RawRequest>(rigged.running.port, post));
  ASSERT_TRUE(Within([&] { return services.HeldAnswers() == 50; }));

  const auto configuration = rigged.running.Client().Get(std::string(devserver::Paths::Configuration).c_str());
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->status, 200);

  services.ClearNetwork();
  for (auto& held : posts) {
    const auto answer = held->Read();
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 400"));  // "xxxx" is no analytics record
  }
}

TEST(NetworkRig, stop_ends_held_paced_and_delayed_answers) {
  RiggedServices rigged(R"({"/content/": {"bytesPerSecond": 1}, "/login/": {"latency": 3600},
                            "/logServers/dotLog": {"neverAnswer": true},
                            "/userServer/getServerData": {"stallAfter": 3}})");
  const int port = rigged.running.port;
  RawRequest paced(port, Get(kFile));
  RawRequest late(port, Get("/login/rsaKey"));
  RawRequest unanswered(port, "POST /logServers/dotLog HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  RawRequest stalled(port, Get("/userServer/getServerData"));
  ASSERT_TRUE(Within([&] { return rigged.running.services.HeldAnswers() == 2; }));
  // Were any of these waits not cut short, Stop() would not return and the test would hang.
  rigged.running.services.Stop();
  for (RawRequest* request : {&paced, &late, &unanswered, &stalled}) EXPECT_NE(request->Read().error, ETIMEDOUT);
}

TEST(NetworkRig, conditions_set_while_running_show_in_the_scenario_and_are_checked) {
  RiggedServices rigged;
  devserver::DevServices& services = rigged.running.services;
  NetworkConditions slow;
  slow.bytesPerSecond = 20000;
  slow.stallAfter = 1 << 20;
  services.SetNetwork("/content/", slow);
  const devserver::Scenario current = services.CurrentScenario();  // kept: `set` points into it
  const auto* set = current.network.Find("/content/");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->bytesPerSecond, 20000);
  EXPECT_EQ(set->stallAfter, 1 << 20);
  EXPECT_THROW(services.SetNetwork("content", {}), std::invalid_argument);
  NetworkConditions backwards;
  backwards.latency = -1;
  EXPECT_THROW(services.SetNetwork("/", backwards), std::invalid_argument);
  services.SetScenario(devserver::Scenario::BuiltIn());
  EXPECT_TRUE(services.CurrentScenario().network.empty());
}

}  // namespace
