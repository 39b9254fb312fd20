/*
 * Drives the web client against HTTP and raw socket servers on loopback and checks what goes over
 * the wire, how each ending is classed, and when the caller hears of it. Send returns a transfer
 * at once, and its progress and result reach the main thread as frames are stepped by Fetch,
 * Await, Step or StepUntil. Completion callbacks, observers, tasks and routines all hang on that
 * moment. The server handlers and the file writer's callback run on other threads, so what they
 * share with a test is atomic or guarded by a mutex. Abort and destroying the client are the
 * endings that need no further frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Task.h"
#include "platform/web/Client.h"
#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::RawServer;
using testing_support::TempDir;
using web::Outcome;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a server with a few fixed routes; tests add their own routes to it while it is
// running.
class WebClient : public testing_support::WebFixture {
 protected:
  WebClient() {
    http.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    http.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("it broke", "text/plain");
    });
    http.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    http.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // The body of the answer is the echo itself, so the Content-Type that the server saw travels
      // back in a header.
      res.set_header("X-Content-Type-Seen", req.get_header_value("Content-Type"));
      res.set_content(req.body, "application/octet-stream");
    });
  }
  LoopbackServer http;
};

// [SECTION] Answers and their outcomes

TEST_F(WebClient, answers_give_status_outcome_and_body_and_observers_see_each_without_body) {
  std::vector<web::RequestRecord> records;
  // A record holds method, URL, status and outcome, and the observer is called once for each
  // request.
  web->AddObserver([&](const web::RequestRecord& record) { records.push_back(record); });
  struct Case {
    std::string path;
    long status;
    Outcome outcome;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/ok", 200, Outcome::Success, "hello"},
      {"/missing", 404, Outcome::ProtocolError, "not here"},
      {"/broken", 500, Outcome::ProtocolError, "it broke"},
      {"/moved", 200, Outcome::Success, "hello"},  // redirects are followed
  };
  for (const auto& c : cases) {
    auto transfer = Fetch({.url = http.Url(c.path)});
    ASSERT_TRUE(transfer->IsDone()) << c.path;
    EXPECT_EQ(transfer->StatusCode(), c.status) << c.path;
    EXPECT_EQ(transfer->GetOutcome(), c.outcome) << c.path;
    EXPECT_EQ(transfer->Body(), c.body) << c.path;
    EXPECT_EQ(transfer->DownloadedBytes(), c.body.size()) << c.path;
    EXPECT_EQ(transfer->DownloadProgress(), 1.0);
    // The server wrote the name as Content-Type, so the look-up must ignore case.
    EXPECT_EQ(transfer->ResponseHeader("content-type"), "text/plain") << c.path;
    // An error text is present exactly when the outcome is not Success, which includes 404 and 500
    // answers that arrived complete.
    EXPECT_EQ(transfer->Error().empty(), c.outcome == Outcome::Success) << c.path;
  }
  ASSERT_EQ(records.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(records[i].method, "GET");
    // For /moved this is the URL that was asked for and not the one redirected to, and following
    // the redirect adds no record of its own.
    EXPECT_EQ(records[i].url, http.Url(cases[i].path));
    EXPECT_EQ(records[i].status, cases[i].status);
    EXPECT_EQ(records[i].outcome, cases[i].outcome);
  }
  EXPECT_EQ(web->InFlight(), 0u);
}

TEST_F(WebClient, refused_connection_is_a_connection_error_without_status) {
  auto transfer = Fetch({.url = "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/x"});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  EXPECT_EQ(transfer->OutcomeText(), "ConnectionError");
  // No answer came, so there is no status to give and 0 stands in its place.
  EXPECT_EQ(transfer->StatusCode(), 0);
  EXPECT_TRUE(transfer->Body().empty());
  EXPECT_FALSE(transfer->Error().empty());
}

TEST_F(WebClient, server_that_never_answers_ends_at_the_time_out_as_connection_error) {
  RawServer silent(RawServer::Mode::Silent);
  auto transfer = Fetch({.url = silent.Url("/x"), .timeoutSeconds = 0.3});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_NE(transfer->Error().find("imed out"), std::string::npos) << transfer->Error();
}

TEST_F(WebClient, connection_closed_in_the_middle_of_the_body_is_a_connection_error) {
  // The header announces 1000 bytes, but only the 11 of "only a part" follow before the connection
  // closes.
  RawServer server(RawServer::Mode::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
  auto transfer = Fetch({.url = server.Url("/x")});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  // The status line had arrived, so the status reads 200 although the transfer failed. Callers
  // have to go by the outcome and not by the status alone.
  EXPECT_EQ(transfer->StatusCode(), 200);
}

// [SECTION] What is sent

TEST_F(WebClient, headers_are_sent_in_the_callers_order) {
  // A raw server is used because it keeps the request head as the exact text that was received.
  RawServer server(RawServer::Mode::Reply, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  // The names are not in alphabetical order, so a client that sorted its headers would be caught.
  auto transfer = Fetch({.url = server.Url("/x"),
                         .headers = {{"X-Zulu", "1"}, {"X-Alpha", "2"}, {"X-Mike", "3"}, {"X-Empty", ""}}});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::Success);
  const std::string head = server.Received();
  // Searching with the line ends on both sides matches a whole header line, not a part of one.
  const auto zulu = head.find("\r\nX-Zulu: 1\r\n");
  const auto alpha = head.find("\r\nX-Alpha: 2\r\n");
  const auto mike = head.find("\r\nX-Mike: 3\r\n");
  ASSERT_NE(zulu, std::string::npos) << head;
  ASSERT_NE(alpha, std::string::npos) << head;
  ASSERT_NE(mike, std::string::npos) << head;
  EXPECT_LT(zulu, alpha);
  EXPECT_LT(alpha, mike);
  // An empty value is its own case: libcurl takes a header given as "Name:" with nothing behind it
  // as an instruction to leave it out.
  EXPECT_NE(head.find("\r\nX-Empty:"), std::string::npos) << head;
}

TEST_F(WebClient, the_clients_user_agent_goes_with_every_request_unless_the_request_names_its_own) {
  // The user agent is an option of the client, so the fixture's client is replaced by one that has
  // it.
  Reopen({.userAgent = "shell-launcher/0.1.0 (Android; Phone 7)"});
  struct Case {
    web::Headers headers;
    const char* sent;
  };
  const Case cases[] = {
      {{}, "\r\nUser-Agent: shell-launcher/0.1.0 (Android; Phone 7)\r\n"},
      {{{"User-Agent", "own/1"}}, "\r\nUser-Agent: own/1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // A new server for each case, so Received() holds the head of this request only.
    RawServer server(RawServer::Mode::Reply, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
    auto transfer = Fetch({.url = server.Url("/x"), .headers = c.headers});
    EXPECT_EQ(transfer->GetOutcome(), Outcome::Success);
    const std::string head = server.Received();
    EXPECT_NE(head.find(c.sent), std::string::npos) << head;
    EXPECT_EQ(head.find("User-Agent:"), head.rfind("User-Agent:")) << head;  // one, never two
  }
}

TEST_F(WebClient, post_body_arrives_byte_for_byte_with_the_given_or_a_neutral_content_type) {
  std::string bytes;
  // Every byte value once, zero included, so any treatment of the body as text would show.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The length is given because the literal contains a zero byte, at which the plain constructor
  // would stop: four bytes of line ends, the zero and "tail" make 9.
  bytes += std::string("\r\n\r\n\0tail", 9);
  bytes += std::string(3 << 20, 'x');  // larger than one buffer, and than any "Expect" threshold

  auto plain = Fetch({.method = "POST", .url = http.Url("/echo"), .body = bytes});
  EXPECT_EQ(plain->GetOutcome(), Outcome::Success);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of body.
  EXPECT_TRUE(plain->Body() == bytes) << "echoed " << plain->Body().size() << " of " << bytes.size() << " bytes";
  // No Content-Type was given for this request, so the client adds the neutral one itself.
  EXPECT_EQ(plain->ResponseHeader("X-Content-Type-Seen"), "application/octet-stream");

  auto json = Fetch({.method = "POST", .url = http.Url("/echo"), .headers = {{"Content-Type", "application/json"}},
                     .body = "QUJD"});
  EXPECT_EQ(json->Body(), "QUJD");
  EXPECT_EQ(json->ResponseHeader("X-Content-Type-Seen"), "application/json");
}

TEST_F(WebClient, request_that_cannot_be_sent_throws_and_starts_nothing) {
  // These cover URLs that do not parse or have no host, a scheme that is not served, a space in a
  // method or header name, a line break in a header value that would start a second header, and an
  // upload to a file URL.
  const std::vector<web::Request> invalid = {
      {.url = "not a url"},
      {.url = ""},
      {.url = "http://"},
      {.url = "ftp://127.0.0.1/file"},
      {.method = "GE T", .url = http.Url("/ok")},
      {.url = http.Url("/ok"), .headers = {{"X-Bad", "a\r\nX-Injected: 1"}}},
      {.url = http.Url("/ok"), .headers = {{"Bad Name", "a"}}},
      {.method = "PUT", .url = "file:///tmp/x", .body = "overwrite"},
  };
  for (const auto& request : invalid) {
    // The exception comes out of Send itself, so a caller never gets a transfer for such a
    // request, and InFlight stays at 0.
    EXPECT_THROW((void)web->Send(request), std::invalid_argument) << request.method << " " << request.url;
  }
  EXPECT_EQ(web->InFlight(), 0u);
}

// [SECTION] Files

TEST_F(WebClient, file_url_reads_the_file_and_a_missing_file_is_a_connection_error) {
  TempDir dir;
  // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
  // before it is fetched.
  std::ofstream(dir.path / "a.txt", std::ios::binary) << "local bytes";
  auto found = Fetch({.url = "file://" + (dir.path / "a.txt").string()});
  EXPECT_EQ(found->GetOutcome(), Outcome::Success);
  EXPECT_EQ(found->Body(), "local bytes");
  auto missing = Fetch({.url = "file://" + (dir.path / "none.txt").string()});
  // File URLs share the outcomes of the network: a file that cannot be read counts like a server
  // that cannot be reached.
  EXPECT_EQ(missing->GetOutcome(), Outcome::ConnectionError);
}

TEST_F(WebClient, file_target_receives_the_body_and_an_error_answer_stays_in_memory) {
  TempDir dir;
  const std::string content(5 << 20, 'z');
  http.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    // The provider hands out at most 64 KiB a call, and the server calls it again with the next
    // offset until all 5 MiB are sent, so the file is written from many pieces.
    res.set_content_provider(content.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(content.data() + offset, std::min<size_t>(length, 64 * 1024));
                               return true;
                             });
  });
  const auto target = dir.path / "big.bin";
  auto transfer = Fetch({.url = http.Url("/big"), .file = web::FileTarget{target}});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::Success);
  // With a file target, a successful body goes to the file alone; DownloadedBytes still counts it.
  EXPECT_TRUE(transfer->Body().empty());
  EXPECT_EQ(transfer->DownloadedBytes(), content.size());
  EXPECT_TRUE(ReadFile(target) == content);

  // The target already has contents, which a 404 must neither replace nor empty. The text of the
  // error is found in Body instead.
  const auto untouched = dir.path / "kept.bin";
  std::ofstream(untouched, std::ios::binary) << "previous";
  auto error = Fetch({.url = http.Url("/missing"), .file = web::FileTarget{untouched}});
  EXPECT_EQ(error->GetOutcome(), Outcome::ProtocolError);
  EXPECT_EQ(error->Body(), "not here");
  EXPECT_EQ(ReadFile(untouched), "previous");

  // The server answers 200 here, but the target's folder does not exist. Trouble on the local side
  // has an outcome of its own.
  auto unwritable = Fetch({.url = http.Url("/ok"), .file = web::FileTarget{dir.path / "no-such-folder" / "x"}});
  EXPECT_EQ(unwritable->GetOutcome(), Outcome::DataProcessingError);
}

TEST_F(WebClient, progress_reaches_the_main_thread_while_the_body_streams_to_the_file) {
  TempDir dir;
  // The body is two halves of 262144 bytes, and the server stops between them so that the test can
  // look at a transfer that is half done.
  const std::size_t half = 256 * 1024;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(2 * half, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               // The second half waits until the test sets `released`. The wait
                               // gives up after 10 seconds, so a failing test does not hang, and
                               // it lets go of the mutex meanwhile, so `onWritten` can still
                               // record.
                               if (offset >= half) {
                                 std::unique_lock lock(mutex);
                                 changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
                               }
                               const std::string chunk(half, offset < half ? 'a' : 'b');
                               sink.write(chunk.data(), chunk.size());
                               return true;
                             });
  });
  const auto target = dir.path / "slow.bin";
  // What the writer reports on its thread, and what the file held at that moment.
  std::vector<std::pair<std::uint64_t, std::uintmax_t>> written;
  web::FileTarget file{target};
  // Called on the writer's thread, hence the lock around `written`.
  file.onWritten = [&](std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    written.emplace_back(bytes, std::filesystem::file_size(target));
  };
  auto transfer = web->Send({.url = http.Url("/slow"), .file = std::move(file)});
  // The main thread sees the count move only as frames are stepped. Once it shows the first half,
  // it stays there until the server is released.
  ASSERT_TRUE(StepUntil([&] { return transfer->DownloadedBytes() == half; }));
  EXPECT_FALSE(transfer->IsDone());
  EXPECT_EQ(transfer->ExpectedBytes(), 2 * half);
  // 262144 of the announced 524288 bytes.
  EXPECT_DOUBLE_EQ(transfer->DownloadProgress(), 0.5);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  Await(*transfer);
  EXPECT_EQ(transfer->GetOutcome(), Outcome::Success);
  EXPECT_EQ(ReadFile(target), std::string(half, 'a') + std::string(half, 'b'));
  // Growing counts that end at the whole body, each already in the file when it was reported.
  std::lock_guard lock(mutex);
  // The server and the writer report from other threads, so the list is read under the mutex as
  // well.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back().first, 2 * half);
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The file may already hold more than the reported count, but never less.
    EXPECT_GE(written[i].second, written[i].first);
    if (i > 0) {
      EXPECT_GT(written[i].first, written[i - 1].first);
    }
  }
}

TEST_F(WebClient, resume_continues_a_file_only_from_a_matching_partial_answer) {
  TempDir dir;
  const std::string content = "0123456789abcdefghij";
  http.server().Get("/ranged", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");  // cpp-httplib answers ranges with 206
  });
  const auto part = dir.path / "part.bin";
  // The file holds the first 8 of 20 bytes, so the request has to ask for the rest, from byte 8
  // on.
  std::ofstream(part, std::ios::binary) << content.substr(0, 8);
  std::atomic<std::uint64_t> written{0};  // the file's bytes, the ones it held before included
  // The second field asks to resume: keep what the file holds and append the missing range.
  web::FileTarget target{part, true};
  target.onWritten = [&](std::uint64_t bytes) { written = bytes; };
  auto resumed = Fetch({.url = http.Url("/ranged"), .file = std::move(target)});
  EXPECT_EQ(resumed->GetOutcome(), Outcome::Success);
  EXPECT_EQ(resumed->StatusCode(), 206);
  EXPECT_EQ(ReadFile(part), content);
  // 20 and not 12, because the count takes in the 8 bytes that were there before.
  EXPECT_EQ(written, content.size());

  // This server ignores the range and sends a complete body with status 200. Appending it would
  // give "01234567fresh".
  RawServer whole(RawServer::Mode::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
  const auto other = dir.path / "other.bin";
  std::ofstream(other, std::ios::binary) << "01234567";
  auto refused = Fetch({.url = whole.Url("/x"), .file = web::FileTarget{other, true}});
  // Only success is ruled out; the test does not fix which failure it is.
  EXPECT_NE(refused->GetOutcome(), Outcome::Success);
  EXPECT_EQ(ReadFile(other), "01234567");  // never joined with bytes of a whole answer

  // Without resume the answer replaces what the file held, longer or empty (a file made ahead).
  for (const char* held : {"held bytes longer than the answer that replaces them", ""}) {
    std::ofstream(other, std::ios::binary | std::ios::trunc) << held;
    auto replaced = Fetch({.url = http.Url("/ranged"), .file = web::FileTarget{other, false}});
    EXPECT_EQ(replaced->GetOutcome(), Outcome::Success) << replaced->Error();
    EXPECT_EQ(ReadFile(other), content) << "held \"" << held << "\"";
  }
}

TEST_F(WebClient, a_file_target_never_grows_past_its_limit_whether_the_size_is_announced_or_not) {
  TempDir dir;
  // 102400 bytes, exactly 25 chunks of 4096, so `sent` below lands on the size and the sink is
  // closed.
  const std::string content(100 * 1024, 'q');
  http.server().Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");  // Content-Length, and ranges with 206
  });
  http.server().Get("/unannounced", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked answer has no Content-Length, so the client can notice the limit only by counting
    // as bytes arrive. `sent` is the lambda's own copy, so every request starts from 0.
    res.set_chunked_content_provider("application/octet-stream", [&, sent = std::size_t(0)](size_t, httplib::DataSink& sink) mutable {
      if (sent == content.size()) {
        sink.done();
        return true;
      }
      sink.write(content.data() + sent, 4096);
      sent += 4096;
      return true;
    });
  });
  struct Case {
    const char* path;
    std::size_t limit;
    std::size_t partial;  // bytes already in the file, continued by a range request
    bool fits;
  };
  // A limit equal to the size fits, one byte less does not. The last two cases show that the limit
  // is for the whole file: after 1000 bytes already held, the remaining 101400 would fit under
  // 102399, but the file would reach 102400.
  for (const Case c : {Case{"/announced", content.size(), 0, true}, Case{"/announced", content.size() - 1, 0, false},
                       Case{"/unannounced", content.size(), 0, true}, Case{"/unannounced", 50 * 1024, 0, false},
                       Case{"/announced", content.size(), 1000, true}, Case{"/announced", content.size() - 1, 1000, false}}) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit) + " partial " + std::to_string(c.partial));
    const auto target = dir.path / "limited.bin";
    // Rewritten for every case, so the file holds just the partial bytes and nothing from the case
    // before.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << content.substr(0, c.partial);
    auto transfer = Fetch({.url = http.Url(c.path), .file = web::FileTarget{target, c.partial > 0, c.limit}});
    // Holds for refused transfers too: whatever was written before the refusal stays within the
    // limit.
    EXPECT_LE(std::filesystem::file_size(target), c.limit);
    if (c.fits) {
      EXPECT_EQ(transfer->GetOutcome(), Outcome::Success) << transfer->Error();
      EXPECT_EQ(transfer->FileError(), 0);
      EXPECT_TRUE(ReadFile(target) == content);
    } else {
      EXPECT_EQ(transfer->GetOutcome(), Outcome::DataProcessingError);
      // FileError carries the errno value, which lets a caller tell a file over its limit from
      // other trouble with the disk.
      EXPECT_EQ(transfer->FileError(), EFBIG);
      EXPECT_NE(transfer->Error().find("larger than the " + std::to_string(c.limit) + " bytes"), std::string::npos)
          << transfer->Error();
    }
  }
}

// [SECTION] Scheduling, aborting and awaiting

TEST_F(WebClient, limited_client_starts_higher_priority_first_and_in_sending_order_among_equals) {
  // With one request at a time, the order in which the server sees requests is the order in which
  // the client starts them.
  Reopen({.maxConcurrent = 1});
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> order;
  http.server().Get(R"(/q/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex);
    // Noted on arrival, before any waiting. "first" then keeps its answer back and with it the
    // client's only slot.
    order.push_back(req.matches[1]);
    if (req.matches[1] == "first") changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    res.set_content("done", "text/plain");
  });
  auto first = web->Send({.url = http.Url("/q/first"), .priority = 9});
  // Once "first" has reached the server the slot is surely taken, so the next three have to queue.
  StepUntil([&] {
    std::lock_guard lock(mutex);
    return !order.empty();
  });
  // "high" is sent second but has the highest priority of the three. "low1" and "low2" are equal,
  // so they must keep the order of sending.
  std::vector<std::shared_ptr<web::Transfer>> queued = {
      web->Send({.url = http.Url("/q/low1"), .priority = 0}),
      web->Send({.url = http.Url("/q/high"), .priority = 5}),
      web->Send({.url = http.Url("/q/low2"), .priority = 0}),
  };
  // A few frames give a client that ignored its limit the chance to start another request.
  Step(5);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order.size(), 1u);  // the limit holds the others back
    released = true;
  }
  changed.notify_all();
  StepUntil([&] { return std::all_of(queued.begin(), queued.end(), [](auto& t) { return t->IsDone(); }); });
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "high", "low1", "low2"}));
}

TEST_F(WebClient, abort_ends_a_transfer_at_once_and_the_request_is_dropped) {
  RawServer silent(RawServer::Mode::Silent);
  std::vector<web::RequestRecord> records;
  web->AddObserver([&](const web::RequestRecord& record) { records.push_back(record); });
  // The server takes the request and never answers, so nothing but the abort can end this
  // transfer.
  auto transfer = web->Send({.url = silent.Url("/x")});
  int completions = 0;
  transfer->OnCompleted([&](web::Transfer&) { ++completions; });
  Step(3);
  // The checks up to the observer's record run without another Step: Abort itself finishes the
  // transfer, calls the callback and tells the observer.
  transfer->Abort();
  EXPECT_TRUE(transfer->IsDone());
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  EXPECT_EQ(transfer->Error(), "Request aborted");
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, Outcome::ConnectionError);
  // Later frames must not complete the aborted transfer a second time.
  Step(3);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(web->InFlight(), 0u);
}

TEST_F(WebClient, a_send_batch_hands_its_requests_over_at_its_end_and_an_abort_inside_it_sends_nothing) {
  // Counted by the handlers on the server's threads and read here, hence atomic.
  std::atomic<int> served{0}, abortedSeen{0};
  http.server().Get(R"(/n/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++served;
    res.set_content(req.matches[1], "text/plain");
  });
  http.server().Get("/dropped", [&](const httplib::Request&, httplib::Response& res) {
    ++abortedSeen;
    res.set_content("x", "text/plain");
  });
  std::vector<std::shared_ptr<web::Transfer>> transfers;
  std::shared_ptr<web::Transfer> dropped;
  {
    // The batch lasts as long as this object. The requests sent inside it are held back until the
    // outermost batch is destroyed at the closing brace.
    web::Client::SendBatch outer(*web);
    {
      web::Client::SendBatch inner(*web);  // nested: the outer batch hands over
      for (int i = 0; i < 20; ++i) transfers.push_back(web->Send({.url = http.Url("/n/" + std::to_string(i))}));
    }
    // Sent in the outer batch and aborted before its end, so it is done at once and must never
    // reach the server.
    dropped = web->Send({.url = http.Url("/dropped")});
    dropped->Abort();
    EXPECT_TRUE(dropped->IsDone());
    // Nothing left the main thread yet, whatever the frames do meanwhile.
    Step(3);
    EXPECT_EQ(served.load(), 0);
    EXPECT_FALSE(transfers.front()->IsDone());
  }
  // Both batches are gone by now, so the requests are on their way and stepping can complete them.
  ASSERT_TRUE(StepUntil([&] {
    return std::all_of(transfers.begin(), transfers.end(), [](const auto& t) { return t->IsDone(); });
  }));
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    EXPECT_EQ(transfers[i]->GetOutcome(), Outcome::Success);
    // Each transfer has to hold the answer to its own request, in whatever order the 20 were
    // served.
    EXPECT_EQ(transfers[i]->Body(), std::to_string(i));
  }
  EXPECT_EQ(served.load(), 20);
  EXPECT_EQ(abortedSeen.load(), 0);
  EXPECT_EQ(dropped->Error(), "Request aborted");
  EXPECT_EQ(web->InFlight(), 0u);
}

TEST_F(WebClient, a_request_without_headers_on_success_keeps_them_for_any_other_end) {
  struct Case {
    std::string path;
    Outcome outcome;
    bool headers;
  };
  const std::vector<Case> cases = {{"/ok", Outcome::Success, false}, {"/missing", Outcome::ProtocolError, true}};
  for (const Case& c : cases) {
    // Headers are dropped only when the transfer succeeds. The 404 keeps them, since they may help
    // to explain the failure.
    auto transfer = Fetch({.url = http.Url(c.path), .headersOnSuccess = false});
    EXPECT_EQ(transfer->GetOutcome(), c.outcome) << c.path;
    EXPECT_EQ(transfer->ResponseHeader("content-type").has_value(), c.headers) << c.path;
    EXPECT_EQ(transfer->ResponseHeaders().empty(), !c.headers) << c.path;
  }
}

TEST_F(WebClient, completion_callbacks_and_an_awaiting_task_run_in_the_order_they_came) {
  auto transfer = web->Send({.url = http.Url("/ok")});
  std::vector<int> order;
  transfer->OnCompleted([&](web::Transfer&) { order.push_back(1); });
  transfer->OnCompleted([&](web::Transfer& done) {
    order.push_back(2);
    // `done` has already completed, so this callback runs inside the second one, before the third
    // gets its turn. That is why 4 stands ahead of 3 in the expected order.
    done.OnCompleted([&](web::Transfer&) { order.push_back(4); });  // done by now: runs at once
  });
  transfer->OnCompleted([&](web::Transfer&) { order.push_back(3); });
  ASSERT_TRUE(Await(*transfer));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

TEST(RequestValidation, a_url_of_an_origin_seen_before_gets_the_verdict_of_a_first_look) {
  const std::string origin = "http://127.0.0.1:8080";
  // These follow the origin directly: spaces, control characters, a line break, a bad percent
  // escape, bytes beyond ASCII, and a query or fragment without a path. The last one passes its
  // length because it holds a zero byte.
  const std::vector<std::string> rests = {
      "/a/b.bin", "/a b", "/a\r\nX-Injected: 1", std::string("/\x01"), "/%zz", "/caf\xc3\xa9", "/?q=1#frag",
      "/a\\b", "/[x]", "/{}|^`", "/../up", "?only=query", "#only-fragment", std::string("/nul\0x", 6),
  };
  // Returns the error's text and not just a yes or no, so both looks must also give the same
  // reason.
  const auto verdict = [](const std::string& url) {
    try {
      web::Validate({.url = url, .webOnly = true});
      return std::string("sent");
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
  };
  for (const std::string& rest : rests) {
    const std::string url = origin + rest;
    std::string first;
    std::thread([&] { first = verdict(url); }).join();  // a thread that has looked at no origin yet
    // A plain URL of the same origin, looked at on this thread, so that the next look at `url`
    // comes to a known origin.
    ASSERT_EQ(verdict(origin + "/warm"), "sent");
    EXPECT_EQ(verdict(url), first) << url;
  }
}

// The URL is taken by value because the coroutine outlives the call that starts it. `client` and
// `resumedOn` are only referred to, so `resumedOn` must stay valid until the task has resumed.
engine::Task<std::string> FetchText(web::Client& client, std::string url, std::thread::id* resumedOn) {
  // The shared pointer is a local of the coroutine and keeps the transfer alive across the wait,
  // so `done` stays valid after it.
  auto transfer = client.Send({.url = std::move(url)});
  web::Transfer& done = co_await transfer;
  *resumedOn = std::this_thread::get_id();
  co_return done.Body();
}

TEST_F(WebClient, task_awaiting_a_transfer_resumes_on_the_main_thread_with_the_answer) {
  std::thread::id resumedOn;
  auto task = FetchText(*web, http.Url("/ok"), &resumedOn);
  // The request has been sent, but its result is delivered by later frames, so the task is still
  // waiting.
  EXPECT_FALSE(task.IsDone());
  StepUntil([&] { return task.IsDone(); });
  EXPECT_EQ(task.Result(), "hello");
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(WebClient, routine_awaiting_a_transfer_sees_it_done_in_a_later_frame) {
  // A routine belongs to a component, so this empty one exists only to start it on.
  class Host : public engine::Component {};
  auto& host = engine.CreateEntity("host").AddComponent<Host>();
  std::string seen;
  auto transfer = web->Send({.url = http.Url("/missing")});
  // The lambda captures nothing and gets what it needs as parameters, which are copied into the
  // coroutine. Captures would live in the temporary lambda object, which is gone by the time the
  // routine resumes.
  host.StartRoutine([](std::shared_ptr<web::Transfer> t, std::string* out) -> engine::Routine {
    const web::Transfer& done = co_await t;
    *out = std::string(done.OutcomeText()) + ":" + done.Body();
  }(transfer, &seen));
  StepUntil([&] { return !seen.empty(); });
  EXPECT_EQ(seen, "ProtocolError:not here");
}

TEST_F(WebClient, instance_is_the_living_client_and_throws_once_none_exists) {
  EXPECT_EQ(&web::Client::Instance(), &*web);
  // Without a client, Current reports null where Instance throws, so code that may run without one
  // has to ask Current.
  web.reset();
  EXPECT_EQ(web::Client::Current(), nullptr);
  EXPECT_THROW(web::Client::Instance(), std::logic_error);
  Reopen();
  EXPECT_EQ(&web::Client::Instance(), &*web);
}

TEST_F(WebClient, destroying_the_client_ends_open_transfers_and_resumes_their_tasks) {
  RawServer silent(RawServer::Mode::Silent);
  std::vector<web::RequestRecord> records;  // observers learn of the ended requests too
  web->AddObserver([&](const web::RequestRecord& record) { records.push_back(record); });
  std::thread::id resumedOn;
  auto transfer = web->Send({.url = silent.Url("/x")});
  auto task = FetchText(*web, silent.Url("/y"), &resumedOn);
  // Lets both requests get under way, so the client is destroyed with transfers really open.
  Step(2);
  EXPECT_FALSE(transfer->IsDone());
  // No frame is stepped after this. The destructor itself has to finish both transfers, tell the
  // observer and resume the waiting task.
  web.reset();
  EXPECT_TRUE(transfer->IsDone());
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  ASSERT_TRUE(task.IsDone());
  // The task resumed normally and returned the body of the failed transfer, which is empty; no
  // exception is raised in it.
  EXPECT_EQ(task.Result(), "");
  EXPECT_EQ(web::Client::Current(), nullptr);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.outcome, Outcome::ConnectionError);
}

}  // namespace
