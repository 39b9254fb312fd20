// The deployment of deploy/ as a studio runs it: Debian's nginx as the origin (the content and the
// static answers of a login-free deployment) and as an edge cache in front of it, both real
// processes on 127.0.0.1 with their folders below the test's, rendered by deploy/render.sh. Two
// devices start through the edge: the second one's bundles and manifest come from the edge's
// cache, the version file never does, and a start whose edge stops in the middle of its download
// completes from the fallback (the origin).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using launchertest::ChildProcess;

const fs::path kSource = SHELL_SOURCE_DIR;
const fs::path kBuild = SHELL_BINARY_DIR;
const fs::path kDevelopmentKey = kSource / "config/development-keys/manifest-signing.development.key";

std::vector<std::string> Lines(const fs::path& file) {
  std::istringstream in(enginetest::ReadFile(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One nginx of the deployment, rendered into its own folder and running until the end of the test.
class Server {
 public:
  Server(const fs::path& folder, const std::string& site, const std::vector<std::string>& values) : _folder(folder) {
    std::vector<std::string> argv = {(kSource / "deploy/render.sh").string(), site, folder.string()};
    argv.insert(argv.end(), values.begin(), values.end());
    ChildProcess render({.argv = argv, .output = folder.string() + ".render"});
    _rendered = render.Wait(std::chrono::seconds(30)) == 0;
    if (!_rendered) return;
    _nginx.emplace(ChildProcess::Options{
        .argv = {"nginx", "-p", folder.string() + "/", "-c", "nginx.conf", "-e", "error.log"},
        .output = folder / "nginx.out"});
  }
  // Whether it serves on `port`, with what it said when it does not.
  ::testing::AssertionResult Serves(int port) {
    if (!_rendered)
      return ::testing::AssertionFailure() << "render.sh: " << enginetest::ReadFile(_folder.string() + ".render");
    if (launchertest::ListensWithin(port, std::chrono::seconds(10))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nginx does not listen: " << enginetest::ReadFile(_folder / "error.log")
                                         << enginetest::ReadFile(_folder / "nginx.out");
  }
  // Stops it as an operator does (SIGTERM), waiting a bounded time for its exit.
  int Stop() {
    _nginx->Signal(SIGTERM);
    return _nginx->Wait(std::chrono::seconds(10));
  }
  std::vector<std::string> AccessLog() const { return Lines(_folder / "logs/access.log"); }

 private:
  fs::path _folder;
  bool _rendered = false;
  std::optional<ChildProcess> _nginx;
};

class Deployment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ChildProcess({.argv = {"nginx", "-v"}}).Wait(std::chrono::seconds(10)), 0)
        << "nginx is not installed (scripts/install-deps.sh installs it)";
    Publish("1.0.0");
  }

  // Builds the demo content as content version `version` into the folder of content version 1.0.0
  // (the one the configuration offers), as a studio publishes a new build there.
  void Publish(const std::string& version) {
    ChildProcess build({.argv = {(kBuild / "apps/content/shell-content").string(), "--source",
                                 (kBuild / "demo/source").string(), "--out", (contentRoot / "Android/1.0.0").string(),
                                 "--version", version, "--signing-key", kDevelopmentKey.string()},
                        .output = folder / "content.out"});
    ASSERT_EQ(build.Wait(std::chrono::seconds(60)), 0) << enginetest::ReadFile(folder / "content.out");
  }

  // Starts the origin and the edge; the edge paces each connection at `edgeRate` (nginx's
  // limit_rate: "0" is unpaced).
  void StartServers(const std::string& edgeRate) {
    origin.emplace(folder / "origin", "origin",
                   std::vector<std::string>{"ORIGIN_LISTEN=127.0.0.1:" + std::to_string(originPort),
                                            "CONTENT_ROOT=" + contentRoot.string(), "CONFIG_BASE=" + Origin(""),
                                            "CONTENT_BASE=" + Edge("/"), "CONTENT_VERSION=1.0.0", "APP_VERSION=1.0.0",
                                            "LOG_URL=" + Origin("/logServers/dotLog")});
    ASSERT_TRUE(origin->Serves(originPort));
    edge.emplace(folder / "edge", "edge",
                 std::vector<std::string>{"EDGE_LISTEN=127.0.0.1:" + std::to_string(edgePort), "ORIGIN=" + Origin(""),
                                          "EDGE_LIMIT_RATE=" + edgeRate});
    ASSERT_TRUE(edge->Serves(edgePort));
  }

  std::string Origin(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(originPort) + path; }
  std::string Edge(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(edgePort) + path; }

  // The launcher's settings: the origin's static answers, and the origin as the content fallback.
  fs::path Settings() const {
    return folder.Write("settings.json", R"({"getUrl":")" + Origin("/userServer/getServerAddr") + R"(","logServer":")" +
                                             Origin("/logServers/dotLog") + R"(","CustomRemoteUrlFallback":")" +
                                             Origin("/") + R"("})");
  }

  // A device's start to the main scene, as a program with its trace.
  ChildProcess StartDevice(const std::string& device) const {
    return ChildProcess({.argv = {SHELL_LAUNCHER_PROGRAM, "--settings", Settings().string(), "--data-dir",
                                  (folder / device).string(), "--headless", "--press", "DownLoadTip=ok", "--until",
                                  "main", "--trace", (folder / (device + ".trace")).string(), "--max-seconds", "90"},
                         .output = folder / (device + ".out")});
  }
  ::testing::AssertionResult ReachesMain(const std::string& device) const {
    ChildProcess start = StartDevice(device);
    const int code = start.Wait(std::chrono::seconds(120));
    if (code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << device << " exited with " << code << ":\n"
                                         << enginetest::ReadFile(folder / (device + ".out"));
  }
  // The trace's requests of `device`.
  std::vector<nlohmann::json> Requests(const std::string& device) const {
    std::vector<nlohmann::json> requests;
    for (const std::string& line : Lines(folder / (device + ".trace"))) {
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object() && entry["kind"] == "http") requests.push_back(entry);
    }
    return requests;
  }

  enginetest::TempFolder folder;
  fs::path contentRoot = folder / "content";
  int originPort = launchertest::FreeLoopbackPort();
  int edgePort = launchertest::FreeLoopbackPort();
  std::optional<Server> origin, edge;
};

// A bundle's requests: the whole file, or its chunk index and the ranges of its packed file.
constexpr const char* kBundleSuffixes[] = {".bundle ", ".bundle.chunks ", ".bundle.zst "};

TEST_F(Deployment, the_second_device_gets_bundles_and_manifest_from_the_edge_cache_and_the_version_file_fresh) {
  StartServers("0");
  ASSERT_TRUE(ReachesMain("device1"));
  const std::size_t firstDevice = edge->AccessLog().size();
  ASSERT_TRUE(ReachesMain("device2"));

  const std::vector<std::string> log = edge->AccessLog();
  int manifests = 0, versions = 0;
  std::set<std::string> bundles;  // fetched whole, or by their chunk index and packed file
  for (std::size_t i = firstDevice; i < log.size(); ++i) {
    SCOPED_TRACE(log[i]);
    const bool cached = log[i].ends_with("cache=HIT");
    const auto name = std::find_if(std::begin(kBundleSuffixes), std::end(kBundleSuffixes),
                                   [&](const char* suffix) { return log[i].find(suffix) != std::string::npos; });
    if (name != std::end(kBundleSuffixes)) {
      const std::size_t end = log[i].find(".bundle") + 7;
      bundles.insert(log[i].substr(log[i].rfind('/', end) + 1, end - log[i].rfind('/', end) - 1));
      EXPECT_TRUE(cached);
    } else if (log[i].find(".manifest ") != std::string::npos) {
      ++manifests;
      EXPECT_TRUE(cached);
    } else if (log[i].find(".version?") != std::string::npos) {
      ++versions;
      EXPECT_TRUE(log[i].ends_with("cache=-"));  // never looked up in the cache
    }
  }
  EXPECT_EQ(bundles.size(), 5u);  // the demo content's bundles, all downloaded by the second device too
  EXPECT_EQ(manifests, 1);
  EXPECT_GE(versions, 1);

  // A new build published at the origin reaches the next start through the edge at once.
  Publish("1.0.1");
  ASSERT_TRUE(ReachesMain("device2-again"));
  bool newManifest = false;
  for (const auto& request : Requests("device2-again"))
    if (request["url"] == Edge("/Android/1.0.0/DefaultPackage_1.0.1.manifest") && request["status"] == 200)
      newManifest = true;
  EXPECT_TRUE(newManifest) << "the start did not see version 1.0.1";
}

TEST_F(Deployment, a_start_whose_edge_stops_in_the_middle_of_its_download_completes_from_the_fallback) {
  StartServers("256k");  // about 12 s for the demo's 3 MiB bundle: the stop lands inside it
  ChildProcess start = StartDevice("device");
  // The download is under way once a partial file in the cache has bytes.
  const fs::path partials = folder / "device/cache/DefaultPackage/temp";
  bool underWay = false;
  for (int i = 0; i < 3000 && !underWay && !start.Exited(); ++i) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(partials, error))
      if (entry.path().extension() != ".started" && fs::file_size(entry.path(), error) > 0) underWay = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(underWay) << enginetest::ReadFile(folder / "device.out");
  EXPECT_EQ(edge->Stop(), 0);

  ASSERT_EQ(start.Wait(std::chrono::seconds(120)), 0) << enginetest::ReadFile(folder / "device.out");
  int fromEdgeCut = 0, fromFallback = 0;
  for (const auto& request : Requests("device")) {
    const std::string url = request["url"];
    if (!url.ends_with(".bundle")) continue;
    if (url.starts_with(Edge("/")) && request["outcome"] != "Success") ++fromEdgeCut;
    if (url.starts_with(Origin("/Android/1.0.0/")) && request["outcome"] == "Success") ++fromFallback;
  }
  EXPECT_GE(fromEdgeCut, 1) << "no download was cut by the edge's stop";
  EXPECT_GE(fromFallback, 1) << "nothing came from the fallback";
}

}  // namespace
