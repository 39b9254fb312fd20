// The answer and body formats of docs/schemas, checked against what really crosses the wire: a
// relay of the test's own between the launcher and the development services records every
// request and answer, and python3-jsonschema validates each against its schema. A whole start of
// the launcher program (configuration URL, configuration, analytics, and the demo module's
// encrypted login), then the network component in this process for the exchanges the demo does
// not make (plain and tourist login, account switch, login list). The encrypted bodies are
// decrypted here and their records validated too. The documents are written to the test's
// folder only; the validator names a failing path and keyword, never a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "apps/devserver/DevServices.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/net/NetWork.h"
#include "support/StepWithin.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSource = SHELL_SOURCE_DIR;
constexpr const char* kDeviceId = "schema-device-42";

// A forwarding server on 127.0.0.1 that records each exchange it passes to the services.
class RecordingRelay {
 public:
  struct Exchange {
    std::string method, path, requestBody, answerBody;
    int status = 0;
  };

  RecordingRelay() {
    const auto relay = [this](const httplib::Request& request, httplib::Response& response) {
      httplib::Client services("127.0.0.1", _target.load());
      services.set_read_timeout(30, 0);
      httplib::Headers headers;
      for (const auto& [name, value] : request.headers)
        if (name != "Host" && name != "Content-Length" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
            name != "LOCAL_ADDR" && name != "LOCAL_PORT")
          headers.emplace(name, value);
      const std::string type = request.get_header_value("Content-Type");
      const auto answer = request.method == "POST" ? services.Post(request.target, headers, request.body, type)
                                                   : services.Get(request.target, headers);
      if (!answer) {
        response.status = 502;
        return;
      }
      response.status = answer->status;
      response.set_content(answer->body, answer->get_header_value("Content-Type"));
      const std::lock_guard lock(_mutex);
      _exchanges.push_back({request.method, request.path, request.body, answer->body, answer->status});
    };
    _server.Get(".*", relay);
    _server.Post(".*", relay);
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // The socket listens once bound: connections wait in its backlog until the thread accepts.
  }
  ~RecordingRelay() {
    _server.stop();
    _thread.join();
  }

  void ForwardTo(int port) { _target = port; }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + std::string(path);
  }
  std::vector<Exchange> Exchanges() {
    const std::lock_guard lock(_mutex);
    return _exchanges;
  }

 private:
  httplib::Server _server;
  std::atomic<int> _target{0};
  int _port = 0;
  std::thread _thread;
  std::mutex _mutex;
  std::vector<Exchange> _exchanges;
};

// The documents to validate, by schema file, written below a folder as they are added.
class Documents {
 public:
  explicit Documents(fs::path folder) : _folder(std::move(folder)) {}
  void Add(const std::string& schema, const std::string& json) {
    const fs::path file = _folder / (std::to_string(_count++) + ".json");
    std::ofstream(file, std::ios::binary) << json;
    _list += schema + " " + file.string() + "\n";
    ++_bySchema[schema];
  }
  const std::map<std::string, int>& BySchema() const { return _bySchema; }
  // Runs the validator over every document; its output when one is not valid.
  ::testing::AssertionResult Valid() const {
    const fs::path list = _folder / "documents.list", output = _folder / "validator.out";
    std::ofstream(list) << _list;
    launchertest::ChildProcess validator(
        {.argv = {"/usr/bin/python3", (kSource / "tests/apps/launcher/validate_json.py").string(),
                  (kSource / "docs/schemas").string(), list.string()},
         .output = output});
    const int code = validator.Wait(60s);
    if (code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "validator exit " << code << ":\n" << enginetest::ReadFile(output);
  }

 private:
  fs::path _folder;
  std::string _list;
  int _count = 0;
  std::map<std::string, int> _bySchema;
};

// The plain text of a body's "encrypt" (DES under the exchanged key and the deployment's DES IV).
std::string Decrypted(const std::string& body, const std::string& desKey) {
  const auto bytes = NetWork::DesDecrypt(nlohmann::json::parse(body)["encrypt"].get<std::string>(), desKey);
  return std::string(bytes.begin(), bytes.end());
}

// Files every exchange under the schemas of its request body and of its answer.
void AddExchanges(const std::vector<RecordingRelay::Exchange>& exchanges, const std::string& desKey,
                  Documents& documents) {
  const DeploymentSettings& settings = DeploymentSettings::BuiltIn();
  for (const auto& e : exchanges) {
    if (e.path == devserver::Paths::ConfigurationUrl) {
      documents.Add("configuration-url.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::Configuration) {
      documents.Add("configuration.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::Analytics) {
      const auto record = crypto::AesCbcDecrypt(crypto::AsBytes(settings.key), crypto::AsBytes(settings.iv),
                                                crypto::Base64Decode(e.requestBody));
      documents.Add("analytics.record.schema.json", crypto::ToText(record));
      documents.Add("analytics.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::RsaKey) {
      documents.Add("rsa-key.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::DesKey) {
      documents.Add("des-key.request.schema.json", e.requestBody);
      documents.Add("des-key.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::Login) {
      documents.Add("login.request.schema.json", e.requestBody);
      if (e.requestBody.find("\"encrypt\"") != std::string::npos)
        documents.Add("login-data.schema.json", Decrypted(e.requestBody, desKey));
      documents.Add("login.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::Switch) {
      documents.Add("switch.request.schema.json", e.requestBody);
      documents.Add("switch-data.schema.json", Decrypted(e.requestBody, desKey));
      documents.Add("switch.answer.schema.json", e.answerBody);
    } else if (e.path == devserver::Paths::LoginList) {
      documents.Add("login-list.answer.schema.json", e.answerBody);
    }
  }
}

// The development services with the demo content, whose answers name the relay for every
// service but the content.
class RelayedServices {
 public:
  RelayedServices()
      : services([this] {
          devserver::Options options;
          options.contentDir = SHELL_DEMO_CONTENT;
          options.rsaKeyBits = 1024;
          nlohmann::json endpoints = {{"addr", relay.Url(devserver::Paths::Configuration)},
                                      {"loginUrl", relay.Url(devserver::Paths::Login)},
                                      {"logUrl", relay.Url(devserver::Paths::Analytics)},
                                      {"rsaKeyUrl", relay.Url(devserver::Paths::RsaKey)},
                                      {"desKeyUrl", relay.Url(devserver::Paths::DesKey)},
                                      {"userIdBySdk", relay.Url(devserver::Paths::Switch)}};
          options.scenario = devserver::Scenario::Parse(nlohmann::json{{"endpoints", endpoints}}.dump(), "relayed");
          return options;
        }()) {
    services.Start();
    relay.ForwardTo(services.Port());
  }
  RecordingRelay relay;
  devserver::DevServices services;
};

TEST(AnswerSchemas, every_answer_the_shell_reads_and_every_body_it_sends_has_the_shape_of_its_schema) {
  enginetest::TempFolder folder;
  RelayedServices relayed;
  Documents documents(folder.Path());

  // A start of the launcher program to the demo module's login.
  const fs::path settings = folder.Write(
      "settings.json", R"({"getUrl":")" + relayed.relay.Url(devserver::Paths::ConfigurationUrl) + R"(","logServer":")" +
                           relayed.relay.Url(devserver::Paths::Analytics) + R"("})");
  const fs::path device = folder.Write("device.json", std::string(R"({"deviceId":")") + kDeviceId + R"("})");
  launchertest::ChildProcess start(
      {.argv = {SHELL_LAUNCHER_PROGRAM, "--settings", settings.string(), "--device", device.string(), "--data-dir",
                (folder / "data").string(), "--headless", "--press", "DownLoadTip=ok", "--until",
                "log:demo: logged in as", "--max-seconds", "90"},
       .output = folder / "launcher.out"});
  ASSERT_EQ(start.Wait(120s), 0) << enginetest::ReadFile(folder / "launcher.out");
  const std::vector<RecordingRelay::Exchange> ofTheStart = relayed.relay.Exchanges();
  const std::size_t fromTheStart = ofTheStart.size();

  // The exchanges the demo does not make, from the network component in this process.
  {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::EngineOptions options;
    options.clock = clock;
    engine::Engine engine(std::move(options));
    web::Client web(engine.MainQueue());
    engine.GetDevice().deviceId = kDeviceId;
    // The launcher's DES key follows from its device identifier, the same as here.
    AddExchanges(ofTheStart, NetWork::GenerateDesKey(kDeviceId), documents);
    GameConfig& config = GameConfig::self();
    config.rsaKeyUrl = relayed.relay.Url(devserver::Paths::RsaKey);
    config.desKeyUrl = relayed.relay.Url(devserver::Paths::DesKey);
    config.loginUrl = relayed.relay.Url(devserver::Paths::Login);
    config.switchUrl = relayed.relay.Url(devserver::Paths::Switch);
    config.loginJsonUrl = relayed.relay.Url(devserver::Paths::LoginList);
    config.RsaKey.clear();
    config.loginServerId = 1;
    NetWork* network = &engine.CreateEntity("Services").AddComponent<NetWork>();
    engine.Frame();
    // Each request is done once the relay has passed on one more exchange of each of its paths
    // (an analytics report of the start may still arrive meanwhile).
    const auto count = [&](std::string_view path) {
      const auto all = relayed.relay.Exchanges();
      return std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.path == path; });
    };
    const auto exchange = [&](const std::function<void()>& request, std::vector<std::string_view> paths) {
      std::vector<std::ptrdiff_t> before;
      for (const auto path : paths) before.push_back(count(path));
      request();
      // The routines pause 5 s of engine time after each exchange: the clock moves on so they end.
      return testing_support::StepWithin(
          [&] {
            for (std::size_t i = 0; i < paths.size(); ++i)
              if (count(paths[i]) <= before[i]) return false;
            return true;
          },
          [&] {
            clock->Advance(1);
            engine.Frame();
          },
          20s, 500us);
    };
    using devserver::Paths::Login;
    ASSERT_TRUE(exchange([&] { network->RequestLogin(); }, {Login}));  // plain: no key exchange yet
    config.SDKPlatform = SDKPlatformType::TALVO;
    config.ChannelUserId = "player-7";
    ASSERT_TRUE(exchange([&] { network->RequestTouristLogin(); }, {Login}));
    ASSERT_TRUE(exchange([&] { network->RequestMessageEncryption(true); }, {devserver::Paths::RsaKey}));
    for (const auto& e : relayed.relay.Exchanges())  // the last RSA-key answer: this one's
      if (e.path == devserver::Paths::RsaKey) config.RsaKey = nlohmann::json::parse(e.answerBody)["data"];
    // The DES-key exchange starts the tourist login, encrypted.
    ASSERT_TRUE(exchange([&] { network->RequestSendDes(true); }, {devserver::Paths::DesKey, Login}));
    ASSERT_TRUE(exchange([&] { network->RequestSwitchLogin("platform-token-9"); }, {devserver::Paths::Switch}));
    ASSERT_TRUE(exchange([&] { network->RequestConnectUrl(); }, {devserver::Paths::LoginList}));
    const auto all = relayed.relay.Exchanges();
    AddExchanges({all.begin() + static_cast<std::ptrdiff_t>(fromTheStart), all.end()}, config.DesKey, documents);
  }

  // Every schema met at least one real document, and every document is valid.
  for (const char* schema :
       {"configuration-url.answer.schema.json", "configuration.answer.schema.json", "analytics.record.schema.json",
        "analytics.answer.schema.json", "rsa-key.answer.schema.json", "des-key.request.schema.json",
        "des-key.answer.schema.json", "login.request.schema.json", "login-data.schema.json", "login.answer.schema.json",
        "switch.request.schema.json", "switch-data.schema.json", "switch.answer.schema.json",
        "login-list.answer.schema.json"}) {
    const auto found = documents.BySchema().find(schema);
    EXPECT_TRUE(found != documents.BySchema().end() && found->second > 0) << "no document for " << schema;
  }
  EXPECT_TRUE(documents.Valid());
}

// The deployment's static answers (deploy/answers) are what the launcher reads too.
TEST(AnswerSchemas, the_static_answers_of_the_deployment_have_the_shape_of_their_schemas) {
  enginetest::TempFolder folder;
  launchertest::ChildProcess render(
      {.argv = {(kSource / "deploy/render.sh").string(), "origin", (folder / "origin").string(),
                "ORIGIN_LISTEN=127.0.0.1:1", "CONTENT_ROOT=/srv/content", "CONFIG_BASE=https://config.example.test",
                "CONTENT_BASE=https://cdn.example.test/", "CONTENT_VERSION=1.0.0", "APP_VERSION=1.0.0",
                "LOG_URL=https://config.example.test/logServers/dotLog"},
       .output = folder / "render.out"});
  ASSERT_EQ(render.Wait(30s), 0) << enginetest::ReadFile(folder / "render.out");
  Documents documents(folder.Path());
  const fs::path answers = folder / "origin/answers";
  documents.Add("configuration-url.answer.schema.json", enginetest::ReadFile(answers / "getServerAddr.json"));
  documents.Add("configuration.answer.schema.json", enginetest::ReadFile(answers / "getServerData.json"));
  documents.Add("analytics.answer.schema.json", R"({"state":0})");  // origin.conf's analytics answer
  EXPECT_TRUE(documents.Valid());
}

}  // namespace
