// What the tests of the server exchanges stand on: an engine on a manual clock, the development
// services on loopback (playing `scenario`, with a small RSA key so the key exchange is quick)
// and the program's web client, with GameConfig's service addresses pointed at the services and
// every request line they log recorded. The requests run in real time; Settle steps frames until
// a condition holds, with a bound of real time.
//
// Main thread only, but for the services' log, which their connection threads write. A test
// program links the services (`devservices`).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/devserver/DevServices.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"
#include "shell/common/GameConfig.h"
#include "support/StepWithin.h"

namespace testing_support {

class LoopbackServices {
 public:
  explicit LoopbackServices(const std::string& scenario = "{}")
      : _clock(std::make_shared<engine::ManualClock>()),
        _engine([this] {
          engine::EngineOptions options;
          options.clock = _clock;
          return options;
        }()),
        services([&] {
          devserver::Options options;
          options.scenario = devserver::Scenario::Parse(scenario, "test scenario");
          options.rsaKeyBits = 1024;
          options.log = [this](const std::string& line) {
            const std::lock_guard lock(_logMutex);
            _log.push_back(line);
          };
          return options;
        }()),
        _web(_engine.MainQueue()) {
    services.Start();
    _engine.GetDevice().deviceId = "device-0123456789";
    const devserver::Endpoints urls = services.Urls();
    GameConfig& config = GameConfig::self();
    config.getUrl = urls.getUrl;
    config.url = urls.url;
    config.rsaKeyUrl = urls.rsaKeyUrl;
    config.desKeyUrl = urls.desKeyUrl;
    config.loginUrl = urls.loginUrl;
    config.switchUrl = urls.switchUrl;
    config.loginJsonUrl = urls.loginJsonUrl;
    config.RsaKey.clear();
    config.DesKey.clear();
    config.ChannelUserId.reset();
    config.SDKPlatform = SDKPlatformType::NOTH;
    config.loginServerId = 1;
  }
  LoopbackServices(const LoopbackServices&) = delete;
  LoopbackServices& operator=(const LoopbackServices&) = delete;

  engine::Engine& Engine() { return _engine; }

  // One frame after `seconds` of engine time.
  void Frame(double seconds = 0) {
    _clock->Advance(seconds);
    _engine.Frame();
  }
  // Runs frames without moving the clock until `done` holds; false after 10 s of real time.
  bool Settle(const std::function<bool()>& done) {
    return StepWithin(done, [this] { Frame(); }, std::chrono::seconds(10), std::chrono::microseconds(500));
  }

  // The request lines the services logged (written once each answer has left), all of them or
  // those of `path`.
  std::vector<std::string> Logged(std::string_view path = {}) {
    const std::lock_guard lock(_logMutex);
    std::vector<std::string> lines;
    for (const auto& line : _log)
      if (path.empty() || line.find(" " + std::string(path) + " ") != std::string::npos) lines.push_back(line);
    return lines;
  }
  // Waits (bounded) until the services logged `count` requests of `path`.
  bool AwaitLogged(std::string_view path, std::size_t count) {
    return Settle([&] { return Logged(path).size() >= count; });
  }
  void ForgetLogged() {
    const std::lock_guard lock(_logMutex);
    _log.clear();
  }

 private:
  std::shared_ptr<engine::ManualClock> _clock;
  engine::Engine _engine;
  std::mutex _logMutex;
  std::vector<std::string> _log;

 public:
  devserver::DevServices services;

 private:
  // Ends before the services, so they do not wait for its kept-alive connections to go idle.
  web::Client _web;
};

}  // namespace testing_support
