// The limits that end a request (no byte for too long, the whole time, the body's size) and the
// lanes that keep background requests from holding foreground connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SilentResolver.h"
#include "platform/web/Client.h"
#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::TempDir;
using web::Outcome;

// Serves:
//   /paced/<pieces>/<ms>  <pieces> pieces of 1 KiB, one every <ms> milliseconds (chunked);
//   /part/<bytes>         <bytes> bytes, then nothing more while the connection stays open;
//   /endless              1 KiB pieces as fast as the client takes them, never ending;
//   /sized/<bytes>        <bytes> bytes with their Content-Length;
//   /hold                 nothing until the test ends;
//   /ok                   "ok".
class Limits : public testing_support::WebFixture {
 protected:
  Limits() {
    auto& s = http.server();
    s.Get(R"(/paced/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int pieces = std::stoi(req.matches[1]);
      const auto gap = std::chrono::milliseconds(std::stoi(req.matches[2]));
      res.set_chunked_content_provider("application/octet-stream", [this, pieces, gap, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
        if (sent == pieces) {
          sink.done();
          return true;
        }
        if (sent > 0 && WaitReleased(gap)) return false;  // the server's pace between pieces
        ++sent;
        return sink.write(kPiece.data(), kPiece.size());
      });
    });
    s.Get(R"(/part/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::size_t bytes = std::stoul(req.matches[1]);
      res.set_content_provider(bytes * 2, "application/octet-stream", [this, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= bytes) {
          WaitReleased(30s);
          return false;
        }
        return sink.write(std::string(bytes, 'p').data(), bytes);
      });
    });
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        return sink.write(kPiece.data(), kPiece.size());  // false once the client has gone
      });
    });
    s.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 's'), "application/octet-stream");
    });
    s.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      WaitReleased(30s);
      res.set_content("late", "text/plain");
    });
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  }
  ~Limits() override {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }

  // Waits up to `most` for the end of the test; true when it came.
  bool WaitReleased(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, most, [this] { return released; });
  }

  static inline const std::string kPiece = std::string(1024, 'k');
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  LoopbackServer http;
};

// [SECTION] Time limits

TEST_F(Limits, a_stall_limit_lets_a_steady_transfer_run_past_it_and_ends_one_that_stops) {
  struct Case {
    const char* what;
    std::string path;
    double stallSeconds;
    double timeoutSeconds;
    Outcome outcome;
    std::string error;  // a part of the error text
  };
  // The paced answer takes about 1.2 s: six times its stall limit, and longer than its whole limit.
  const Case cases[] = {
      {"steady, stall limit only", "/paced/7/200", 0.5, 0, Outcome::Success, ""},
      {"steady, whole limit shorter than the answer", "/paced/7/200", 0, 0.5, Outcome::ConnectionError,
       "no complete answer within 0.5 s"},
      {"stops after its first bytes", "/part/1000", 0.3, 0, Outcome::ConnectionError, "no byte for 0.3 s"},
      {"never answers", "/hold", 0.3, 0, Outcome::ConnectionError, "no byte within 0.3 s of sending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transfer = Fetch({.url = http.Url(c.path), .timeoutSeconds = c.timeoutSeconds, .stallSeconds = c.stallSeconds});
    EXPECT_EQ(transfer->GetOutcome(), c.outcome) << transfer->Error();
    EXPECT_NE(transfer->Error().find(c.error), std::string::npos) << transfer->Error();
    if (c.outcome == Outcome::Success) {
      EXPECT_EQ(transfer->Body().size(), 7u * 1024);
    }
  }
}

TEST_F(Limits, a_request_waiting_for_a_connection_or_a_slot_ends_at_its_limit_counted_from_sending) {
  struct Case {
    const char* what;
    web::ClientOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"the host's only connection is held", {.maxPerHost = 1}, "no byte within 0.3 s of sending"},
      {"the only slot is held", {.maxConcurrent = 1}, "waiting for a free slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen(c.options);
    auto held = web->Send({.url = http.Url("/hold"), .stallSeconds = 0});
    auto queued = Fetch({.url = http.Url("/ok"), .stallSeconds = 0.3});
    EXPECT_EQ(queued->GetOutcome(), Outcome::ConnectionError);
    EXPECT_NE(queued->Error().find(c.error), std::string::npos) << queued->Error();
    EXPECT_FALSE(held->IsDone());
    held->Abort();
  }
}

TEST_F(Limits, a_group_runs_its_limit_at_once_and_a_waiting_requests_limits_count_from_its_start) {
  std::atomic<int> active{0}, peak{0};
  http.server().Get("/turn", [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++active;
    for (int was = peak; was < now && !peak.compare_exchange_weak(was, now);) {
    }
    std::this_thread::sleep_for(150ms);
    --active;
    res.set_content("turn", "text/plain");
  });
  auto group = std::make_shared<web::RequestGroup>(web::RequestGroup{2});
  // Six turns of 150 ms, two at a time: the last two start some 300 ms after sending, so they
  // would pass their whole limit counted from sending; counted from their start they do not.
  std::vector<std::shared_ptr<web::Transfer>> turns;
  for (int i = 0; i < 6; ++i) turns.push_back(web->Send({.url = http.Url("/turn"), .timeoutSeconds = 0.4, .group = group}));
  for (auto& turn : turns) {
    Await(*turn);
    EXPECT_EQ(turn->GetOutcome(), Outcome::Success) << turn->Error();
  }
  EXPECT_EQ(peak, 2);
}

TEST_F(Limits, a_group_handed_many_requests_starts_them_in_priority_and_sending_order_and_drops_aborted_ones) {
  std::mutex seenMutex;
  std::vector<int> seen;
  std::atomic<bool> firstIn{false};
  http.server().Get(R"(/nth/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    {
      std::lock_guard lock(seenMutex);
      seen.push_back(n);
    }
    if (n == 0) {
      firstIn = true;
      WaitReleased(10s);  // holds the group's one slot while the rest are sent
    }
    res.set_content("n", "text/plain");
  });
  auto group = std::make_shared<web::RequestGroup>(web::RequestGroup{1});
  auto send = [&](int n, int priority) {
    return web->Send({.url = http.Url("/nth/" + std::to_string(n)), .priority = priority, .group = group});
  };
  std::vector<std::shared_ptr<web::Transfer>> sent{send(0, 0)};
  ASSERT_TRUE(StepUntil([&] { return firstIn.load(); }));
  for (int n = 1; n < 300; ++n) sent.push_back(send(n, 0));
  sent.push_back(send(300, 5));  // sent last, starts first of those waiting
  for (int n = 10; n < 20; ++n) sent[n]->Abort();
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  for (auto& transfer : sent) ASSERT_TRUE(Await(*transfer));
  std::vector<int> expected{0, 300};
  for (int n = 1; n < 300; ++n)
    if (n < 10 || n >= 20) expected.push_back(n);
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(seen, expected);
  for (int n = 10; n < 20; ++n) EXPECT_EQ(sent[n]->Error(), "Request aborted");
  EXPECT_EQ(sent[299]->GetOutcome(), Outcome::Success) << sent[299]->Error();
}

TEST(NameLookup, a_name_server_that_never_answers_ends_the_request_at_its_limit) {
  // 0: ended as a connection error within the bound; 1: another outcome; 2: not ended in time.
  const int result = webtest::InChildWithSilentResolver(
      [] {
        engine::MainThreadQueue queue;
        web::Client client(queue);
        auto transfer = client.Send({.url = std::string("http://") + webtest::kSilentName + "/", .stallSeconds = 0.5});
        const bool ended = testing_support::StepWithin([&] { return transfer->IsDone(); }, [&] { queue.Drain(); }, 2s, 1ms);
        if (!ended) return 2;
        return transfer->GetOutcome() == Outcome::ConnectionError ? 0 : 1;
      },
      20s);
  if (result == webtest::kNoSilentResolver) GTEST_SKIP() << "no private resolver here (needs root)";
  EXPECT_EQ(result, 0);
}

// [SECTION] Lanes

TEST_F(Limits, background_requests_that_hang_never_hold_a_foreground_connection) {
  Reopen({.maxPerHost = 1, .backgroundMaxConcurrent = 4, .backgroundMaxPerHost = 2});
  std::vector<std::shared_ptr<web::Transfer>> reports;
  for (int i = 0; i < 6; ++i)
    reports.push_back(web->Send({.method = "GET", .url = http.Url("/hold"), .stallSeconds = 0, .lane = web::Lane::Background}));
  auto wanted = Fetch({.url = http.Url("/ok"), .stallSeconds = 5});
  EXPECT_EQ(wanted->GetOutcome(), Outcome::Success) << wanted->Error();
  EXPECT_EQ(wanted->Body(), "ok");
  for (auto& report : reports) EXPECT_FALSE(report->IsDone());
}

// [SECTION] Body limits

TEST_F(Limits, an_answer_longer_than_its_limit_ends_the_request_as_a_data_processing_error) {
  struct Case {
    const char* what;
    std::string path;
    std::uint64_t limit;
    Outcome outcome;
  };
  const Case cases[] = {
      {"announced length at the limit", "/sized/4096", 4096, Outcome::Success},
      {"announced length past the limit", "/sized/4097", 4096, Outcome::DataProcessingError},
      {"chunked, past the limit", "/paced/5/0", 4096, Outcome::DataProcessingError},
      {"endless", "/endless", 1 << 20, Outcome::DataProcessingError},
      {"no byte allowed", "/sized/1", 0, Outcome::DataProcessingError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transfer = Fetch({.url = http.Url(c.path), .maxBodyBytes = c.limit});
    EXPECT_EQ(transfer->GetOutcome(), c.outcome) << transfer->Error();
    EXPECT_LE(transfer->Body().size(), c.limit);
    if (c.outcome != Outcome::Success) {
      EXPECT_NE(transfer->Error().find("longer than the limit of " + std::to_string(c.limit) + " bytes"),
                std::string::npos)
          << transfer->Error();
    }
  }
}

TEST_F(Limits, a_file_target_never_grows_past_the_body_limit) {
  TempDir dir;
  const auto file = dir.path / "endless.part";
  auto transfer = Fetch({.url = http.Url("/endless"), .maxBodyBytes = 100000, .file = web::FileTarget{file}});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::DataProcessingError);
  EXPECT_LE(std::filesystem::file_size(file), 100000u);
}

}  // namespace
