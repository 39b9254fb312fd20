/*
 * Checks the POST helper against a loopback server: how answers and errors become results, when a
 * repeating request stops, and how result bytes become text. Requests make progress only as the
 * tests step frames, and pauses between attempts follow a manual clock, so timing is tested
 * without depending on real time. The server counts attempts and the web observer counts endings,
 * which lets a test tell a request that was sent from one that has finished.
 */
#include "shell/net/WebRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace {

using testing_support::LoopbackServer;

class WebRequestPost : public testing_support::WebFixture {
 protected:
  WebRequestPost() {
    http.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Second") + "|" + req.body,
                      "text/plain");
    });
    http.server().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    // Answers "attempt N"; the first `failures` attempts get a 500.
    http.server().Post("/count", [this](const httplib::Request&, httplib::Response& res) {
      const int n = ++attempts;
      if (n <= failures) res.status = 500;
      res.set_content("attempt " + std::to_string(n), "text/plain");
    });
    web->AddObserver([this](const web::RequestRecord&) { ++finished; });
  }
  // The result is a reference into the task, so the task has to outlive it. Taking a non-const
  // reference keeps callers from passing a temporary.
  template <class T>
  const T& Finish(engine::Task<T>& task) {
    StepUntil([&] { return task.IsDone(); });
    return task.Result();
  }
  // Steps frames, `seconds` apart on the manual clock, until `n` requests have ended.
  void AwaitFinished(int n, double seconds = 0) {
    StepUntil([&] {
      // Stepping inside the condition is what moves the manual clock by `seconds` between two
      // checks.
      Step(1, seconds);
      return finished >= n;
    });
  }
  // Steps frames without moving the clock for `ms` of real time, so a request sent too early
  // would reach the server meanwhile.
  void Idle(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step(1, 0);
    }
  }
  LoopbackServer http;
  // Atomic because the handler runs on the server's threads while the test reads and sets these
  // counters.
  std::atomic<int> attempts{0};
  std::atomic<int> failures{0};
  int finished = 0;
};

TEST_F(WebRequestPost, answer_gives_code_message_and_the_exact_text_sent_with_the_headers) {
  // The plus, equals, ampersand, percent and space would all change under form encoding, so any
  // such step would show in the echo.
  const std::string msg = "{\"stage\":\"开始加载游戏\",\"raw\":\"a+b=c&d %20\"}";
  auto task = WebRequest::Post(http.Url("/echo"), msg,
                               WebRequest::Headers{{"Content-Type", "application/json"}, {"X-Second", "2"}});
  const auto& result = Finish(task);
  EXPECT_EQ(result.code, 200);
  EXPECT_EQ(result.message, "Success");
  EXPECT_EQ(result.GetText(), "application/json|2|" + msg);  // byte for byte, not form-encoded
}

TEST_F(WebRequestPost, error_status_and_refused_connection_are_results_not_failures) {
  auto missing = WebRequest::Post(http.Url("/missing"), "x");
  EXPECT_EQ(Finish(missing).code, 404);
  EXPECT_EQ(missing.Result().message, "ProtocolError");
  EXPECT_EQ(missing.Result().data, "no such page");

  auto refused =
      WebRequest::Post("http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/", "x");
  EXPECT_EQ(Finish(refused).message, "ConnectionError");
  // No answer came back, so there is no HTTP status to report and the code stays 0.
  EXPECT_EQ(refused.Result().code, 0);
  EXPECT_EQ(refused.Result().GetText(), "");
}

TEST_F(WebRequestPost, invalid_url_fails_the_task_and_the_loop_at_once) {
  auto single = WebRequest::Post("not a url", "x");
  // Checked before any frame is stepped: a bad address fails inside the call itself.
  ASSERT_TRUE(single.IsDone());
  EXPECT_THROW(single.Result(), std::invalid_argument);
  // A well-formed URL with another scheme is refused too, and the five repeats allowed here do not
  // delay the failure.
  auto loop = WebRequest::Post("ftp://127.0.0.1/x", "x", std::nullopt, WebRequest::LoopArgs(5, 10));
  ASSERT_TRUE(loop.IsDone());
  EXPECT_THROW(loop.Result(), std::invalid_argument);
  EXPECT_EQ(web->InFlight(), 0u);
}

TEST_F(WebRequestPost, loop_of_count_two_sends_three_requests_a_delay_apart_and_yields_the_third) {
  failures = 100;  // AbortUntil is absent: only the count ends the loop
  // The count is of repeats after the first attempt, so 2 means three requests, with 100 ms
  // between them.
  auto task = WebRequest::Post(http.Url("/count"), "x", std::nullopt, WebRequest::LoopArgs(2, 100));
  AwaitFinished(1);
  for (int next = 2; next <= 3; ++next) {
    // The pause runs on engine time: however long the real wait, no attempt before 100 ms.
    Idle(20);
    // Stops 1 ms short of the pause. The later step of 1.1 ms brings the sum to 100.1 ms, just
    // past the limit, with a little room for rounding.
    Step(1, 0.099);
    Idle(30);
    EXPECT_EQ(finished, next - 1);
    EXPECT_EQ(attempts, next - 1);
    Step(1, 0.0011);
    AwaitFinished(next);
  }
  const auto& result = Finish(task);
  EXPECT_EQ(result.GetText(), "attempt 3");
  EXPECT_EQ(result.code, 500);
  // Ten frames of 0.2 s are 2 s of engine time, twenty times the delay, so a fourth attempt would
  // have had time to show.
  Step(10, 0.2);
  EXPECT_EQ(attempts, 3);
}

TEST_F(WebRequestPost, abort_until_success_ends_the_loop_at_the_first_successful_attempt) {
  failures = 2;
  auto task = WebRequest::Post(http.Url("/count"), "x", std::nullopt,
                               WebRequest::LoopArgs(0, 50, [](const WebRequest::Result& r) {
                                 return r.message == "Success";
                               }));
  AwaitFinished(3, 0.05);
  const auto& result = Finish(task);
  EXPECT_EQ(result.message, "Success");
  EXPECT_EQ(result.GetText(), "attempt 3");
  Step(10, 0.2);
  EXPECT_EQ(attempts, 3);
}

TEST_F(WebRequestPost, loop_args_none_sends_once_like_the_single_form) {
  failures = 100;
  // Without loop arguments even a 500 is not retried.
  auto task = WebRequest::Post(http.Url("/count"), "x", std::nullopt, std::nullopt);
  EXPECT_EQ(Finish(task).GetText(), "attempt 1");
  Step(10, 0.2);
  EXPECT_EQ(attempts, 1);
}

TEST_F(WebRequestPost, awaiter_completes_with_its_operation) {
  auto transfer = web->Send({.method = "POST", .url = http.Url("/echo")});
  auto awaiter = WebRequest::GetAwaiter(transfer);
  EXPECT_FALSE(awaiter.IsDone());
  StepUntil([&] { return awaiter.IsDone(); });
  EXPECT_TRUE(transfer->IsDone());
  EXPECT_TRUE(WebRequest::GetAwaiter(transfer).IsDone());  // an operation already done: at once
}

TEST(WebRequestResult, text_is_the_data_as_utf8_with_malformed_bytes_replaced) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::optional<std::string> data;
    std::string text;
  };
  // Malformed input gives one replacement character per byte, not per sequence: the cut-off
  // two-byte tail becomes two and the three-byte surrogate three. The literal "a\xFF" "b" is split
  // because the hex escape would otherwise take in the b.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"资源下载完成 ✓ \xF0\x9F\x98\x80", "资源下载完成 ✓ \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xC0\xAF", replacement + replacement},          // overlong "/"
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"cut \xE4\xBD", "cut " + replacement + replacement},     // truncated at the end
  };
  for (const auto& c : cases) {
    WebRequest::Result result;
    result.data = c.data;
    EXPECT_EQ(result.GetText(), c.text) << (c.data ? *c.data : "<none>");
  }
}

}  // namespace
