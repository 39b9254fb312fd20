// Many requests in flight must not stall frames: 200 concurrent POSTs (WebRequest.Post, an
// analytics-sized Base64 body) to a cpp-httplib server on loopback, while the engine runs frames
// back to back on the real clock until every task has its result.
//
// Reported per batch: the total time from the first Post to the last result (the benchmark's
// time, manual), the longest single frame over all batches and the 99.99th percentile of frame
// durations, the time of the 200 Post calls themselves, the frames run and the requests per
// second. The second argument is the client's limit of connections per host (the test server
// accepts with a backlog of 5, so an unlimited client would mostly measure dropped SYNs).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"
#include "shell/net/WebRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

class Server {
 public:
  Server() {
    _server.new_task_queue = [] { return new httplib::ThreadPool(256); };
    _server.set_keep_alive_max_count(1000);
    _server.set_tcp_nodelay(true);
    _server.Post("/log", [this](const httplib::Request& req, httplib::Response& res) {
      _bytes += req.body.size();
      res.set_content("{\"code\":0}", "application/json");
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    _server.stop();
    _thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/log"; }

 private:
  httplib::Server _server;
  std::atomic<std::size_t> _bytes{0};
  int _port = 0;
  std::thread _thread;
};

void BM_ConcurrentPosts(benchmark::State& state) {
  const int requests = static_cast<int>(state.range(0));
  engine::ScopedLogCapture quiet;
  Server server;
  engine::Engine engine;  // the steady clock
  web::Client client(engine.MainQueue(), {.maxPerHost = static_cast<std::size_t>(state.range(1))});
  const std::string body(344, 'Q');  // about the size of an encrypted analytics record
  const WebRequest::Headers headers{{"Content-Type", "application/json"}};

  double longestFrame = 0;
  std::vector<long long> histogram(2001, 0);  // frames by duration, in 10 µs steps (the last: longer)
  double longestSend = 0;  // the 200 Post calls themselves, made in one go
  long long frames = 0;
  int failures = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<engine::Task<WebRequest::Result>> tasks;
    tasks.reserve(static_cast<std::size_t>(requests));
    for (int i = 0; i < requests; ++i) tasks.push_back(WebRequest::Post(server.Url(), body, headers));
    longestSend = std::max(longestSend, std::chrono::duration<double>(Clock::now() - start).count());
    const auto deadline = start + std::chrono::seconds(60);
    while (!std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t.IsDone(); })) {
      if (Clock::now() > deadline) throw std::runtime_error("requests did not finish within 60 s");
      const auto frameStart = Clock::now();
      engine.Frame();
      const double frame = std::chrono::duration<double>(Clock::now() - frameStart).count();
      longestFrame = std::max(longestFrame, frame);
      ++histogram[std::min<std::size_t>(static_cast<std::size_t>(frame * 1e5), histogram.size() - 1)];
      ++frames;
    }
    for (auto& t : tasks) failures += t.Result().message == "Success" ? 0 : 1;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["longest_frame_ms"] = longestFrame * 1000;
  // The frame duration that 99.99 % of frames stay under: separates the loop's own cost from
  // the rare frame in which the OS ran something else.
  long long seen = 0;
  const auto bound = static_cast<long long>(static_cast<double>(frames) * 0.9999);
  std::size_t bucket = 0;
  while (bucket + 1 < histogram.size() && (seen += histogram[bucket]) < bound) ++bucket;
  state.counters["p9999_frame_ms"] = static_cast<double>(bucket + 1) * 0.01;
  state.counters["send_200_ms"] = longestSend * 1000;
  state.counters["frames_per_batch"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["failed"] = failures;
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(requests) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConcurrentPosts)->Args({200, 8})->Args({200, 16})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
