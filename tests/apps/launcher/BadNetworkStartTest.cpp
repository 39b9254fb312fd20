// Whole starts over a bad network, played by the development services' network-conditions rig: a
// slow download, a stalled one, reports that are never answered, an answer that never ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StartFlowFixture.h"
#include "shell/net/PutPointManager.h"
#include "shell/patch/AADownLoadMgr.h"
#include "support/LoopbackServer.h"

namespace {

// AddressSanitizer's shadow memory and quarantine make a program several times larger than it is:
// the memory bound holds for builds without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryAsBuilt = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryAsBuilt = false;
#else
constexpr bool kMemoryAsBuilt = true;
#endif
#else
constexpr bool kMemoryAsBuilt = true;
#endif

using launchertest::OnlineStart;
using launchertest::StartResult;
namespace fs = std::filesystem;

// Starts whose content download fails a try after `kStallSeconds` without a byte (60 s in a
// deployment), so that stalls cost the tests little time.
class BadNetworkStart : public OnlineStart {
 protected:
  static constexpr int kStallSeconds = 1;
  BadNetworkStart() : _savedTimeOut(AADownLoadMgr::Instance().DownLoadTimeOut) {
    AADownLoadMgr::Instance().DownLoadTimeOut = kStallSeconds;
    // The tries of one whole file under a bad network: content whose bundles download whole.
    contentDir = SHELL_DEMO_CONTENT_WHOLE_FILES;
    for (const auto& entry : fs::directory_iterator(contentDir))
      if (entry.path().filename().string().rfind("texts_", 0) == 0) bigBundle = entry.path().filename().string();
  }
  ~BadNetworkStart() override { AADownLoadMgr::Instance().DownLoadTimeOut = _savedTimeOut; }

  // The scenario that puts `conditions` on `path`.
  static std::string Network(const std::string& path, const nlohmann::json& conditions) {
    return nlohmann::json({{"network", {{path, conditions}}}}).dump();
  }
  std::string BigBundlePath() const { return "/content/Android/1.0.0/" + bigBundle; }
  // The traced requests for the big bundle, in the order they ended.
  std::vector<nlohmann::json> BigBundleRequests(const StartResult& result) const {
    std::vector<nlohmann::json> requests;
    for (const auto& line : result.Of("http"))
      if (line["url"].get<std::string>().ends_with("/" + bigBundle)) requests.push_back(line);
    return requests;
  }
  // Real seconds from the first trace line that `matches` to the next that `then` matches.
  template <class A, class B>
  static double SecondsBetween(const StartResult& result, A matches, B then) {
    double from = -1;
    for (const auto& line : result.trace) {
      if (from < 0 && matches(line)) from = line["t"].get<double>();
      else if (from >= 0 && then(line)) return line["t"].get<double>() - from;
    }
    return -1;
  }
  static bool IsLoadState(const nlohmann::json& line, const char* state) {
    return line["kind"] == "event" && line["name"] == "OnLoadStateChange" && line["payload"] == state;
  }

  std::string bigBundle;  // the demo content's largest file, about 3 MB

 private:
  int _savedTimeOut;
};

TEST_F(BadNetworkStart, a_download_that_keeps_arriving_completes_however_long_it_takes) {
  ASSERT_FALSE(bigBundle.empty());
  // About 3 s for the big bundle: three times the stall limit.
  Prepare(Network("/content/", {{"bytesPerSecond", 1 << 20}}));
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Of("tip").empty());
  const auto requests = BigBundleRequests(result);
  ASSERT_EQ(requests.size(), 1u);  // one try, never cut off
  EXPECT_EQ(requests[0]["outcome"], "Success");
  const double downloading = SecondsBetween(
      result, [](const auto& line) { return IsLoadState(line, "DownLoadABStart"); },
      [](const auto& line) { return IsLoadState(line, "DownLoadABFinish"); });
  EXPECT_GT(downloading, 2.0 * kStallSeconds);  // the pace held: the case is what it claims
}

TEST_F(BadNetworkStart, a_download_that_stops_moving_fails_after_three_tries_without_progress_and_ok_resumes_it_to_the_end) {
  ASSERT_FALSE(bigBundle.empty());
  // The first four requests stall at 1 MiB and stay open; the fifth is served in full. The first
  // moves the file on, so it does not count; the three after it get no further.
  Prepare(Network(BigBundlePath(), {{"stallAfter", 1 << 20}, {"times", 4}}));
  const StartResult result = RunStart({"--press", "DownLoadError=ok", "--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  const auto tips = result.Of("tip");
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["state"], "DownLoadError");

  // Four tries, each ended by the stall limit; then the OK's try continues from 1 MiB.
  const auto requests = BigBundleRequests(result);
  ASSERT_EQ(requests.size(), 5u) << result.Dump();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(requests[i]["outcome"], "ConnectionError");
  EXPECT_EQ(requests[4]["outcome"], "Success");
  EXPECT_EQ(requests[4]["status"], 206);  // a range request: the bytes it had were kept
  int stalledTries = 0;
  for (const auto& line : result.Of("log")) {
    const std::string text = line["text"].get<std::string>();
    if (text.find("download of " + bigBundle + " failed") != std::string::npos &&
        text.find("Timed out: no byte") != std::string::npos)
      ++stalledTries;
  }
  EXPECT_EQ(stalledTries, 4);
  EXPECT_TRUE(result.Saw("scene", "name", "Scenes/Main"));
  const double toTip = SecondsBetween(
      result, [](const auto& line) { return IsLoadState(line, "DownLoadABStart"); },
      [](const auto& line) { return line["kind"] == "tip"; });
  RecordProperty("seconds_from_download_start_to_tip", std::to_string(toTip));
}

// What the player and the analytics see of a start, in order: load states and other events with
// their payloads, tips, scenes, and the reports as the launcher made them.
std::vector<std::string> VisibleOrder(const StartResult& result) {
  std::vector<std::string> seen;
  for (const auto& line : result.trace) {
    const std::string kind = line["kind"];
    if (kind == "event") seen.push_back("event " + line["name"].get<std::string>() + " " + line["payload"].dump());
    else if (kind == "tip") seen.push_back("tip " + line["state"].get<std::string>() + " " + line["message"].get<std::string>());
    else if (kind == "scene") seen.push_back("scene " + line["name"].get<std::string>());
    else if (kind == "log" && line["text"].get<std::string>().rfind("analytics: ", 0) == 0) seen.push_back(line["text"]);
  }
  return seen;
}

TEST_F(BadNetworkStart, a_start_with_every_answer_late_shows_the_same_states_events_tips_and_reports_in_the_same_order) {
  Prepare();
  // A first start (with its download) and a cached one, each on a fast link and on one whose every
  // answer comes 0.3 s late: the requests that go out as a wait begins answer within it.
  std::vector<std::vector<std::string>> fast, slow;
  for (const double latency : {0.0, 0.3}) {
    SCOPED_TRACE(latency);
    services->ClearNetwork();
    devserver::NetworkConditions late;
    late.latency = latency;
    if (latency > 0) services->SetNetwork("/", late);
    fs::remove_all(folder.Path() / "data");
    auto& runs = latency > 0 ? slow : fast;
    for (int start = 0; start < 2; ++start) {
      std::vector<std::string> arguments{"--until", "main"};
      arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
      const StartResult result = RunProgram(arguments);  // each start a process, as installed
      ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
      runs.push_back(VisibleOrder(result));
    }
  }
  ASSERT_EQ(fast.size(), 2u);
  ASSERT_EQ(slow.size(), 2u);
  EXPECT_EQ(slow[0], fast[0]);
  EXPECT_EQ(slow[1], fast[1]);
  EXPECT_NE(std::find(fast[0].begin(), fast[0].end(), "event OnLoadStateChange \"DownLoadABStart\""), fast[0].end());
  EXPECT_NE(std::find(fast[1].begin(), fast[1].end(), "event OnLoadStateChange \"NotNeedDownLoadAB\""), fast[1].end());
}

TEST_F(BadNetworkStart, fifty_reports_that_are_never_answered_do_not_hold_up_the_start) {
  Prepare(Network("/logServers/dotLog", {{"neverAnswer", true}}));
  beforeFirstFrame = [](engine::Engine&) {
    for (int i = 0; i < 50; ++i) PutPointManager::LogAppInit();
  };
  const StartResult result = RunStart({"--until", "main"});
  ASSERT_EQ(result.exitCode, launcher::kExitReached) << result.Dump();
  EXPECT_TRUE(result.Of("tip").empty());
  // None of the reports got an answer: all of them hung while the start went on.
  int reports = 0;
  for (const auto& line : result.Of("http")) {
    if (line["url"] != services->Urls().logServer) continue;
    ++reports;
    EXPECT_EQ(line["status"], 0);
  }
  EXPECT_GE(reports, 50);
  for (const auto& line : result.Of("scene"))
    if (line["name"] == "Scenes/Main") RecordProperty("seconds_to_main", std::to_string(line["t"].get<double>()));
}

TEST_F(BadNetworkStart, an_endless_configuration_answer_ends_with_a_tip_and_the_process_stays_small) {
  testing_support::LoopbackServer endless;
  endless.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [piece = std::string(64 << 10, ' ')](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());  // false once the launcher has gone
    });
  });
  Prepare(nlohmann::json({{"endpoints", {{"addr", endless.Url("/endless")}}}}).dump());
  std::vector<std::string> arguments = {"--until", "tip"};
  arguments.insert(arguments.end(), deviceArguments.begin(), deviceArguments.end());
  const StartResult result = RunProgram(arguments);
  ASSERT_EQ(result.exitCode, launcher::kExitTipShown) << result.Dump();
  EXPECT_EQ(result.Of("tip").at(0)["state"], "ConnectionTimeout");
  bool logged = false;
  for (const auto& line : result.Of("log"))
    if (line["text"].get<std::string>().find("longer than the limit") != std::string::npos) logged = true;
  EXPECT_TRUE(logged) << result.Dump();
  if (kMemoryAsBuilt) {
    EXPECT_LT(result.peakRssKiB, 64 * 1024);
  }
  RecordProperty("peak_rss_kib", std::to_string(result.peakRssKiB));
}

}  // namespace
