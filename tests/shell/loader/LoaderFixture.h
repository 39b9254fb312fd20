// An engine on a manual clock with a web client, a routine host for the loaders, files in a
// fresh folder, and an HTTP server on 127.0.0.1 that counts requests per path.
//
// Server paths: /bytes/N answers N bytes ('a' + i % 26); /missing answers 404; /held/NAME waits
// until the test lets one held answer go (Let()) or all of them (LetAll()), 10 s at most.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/loader/HotBytesLoader.h"
#include "shell/loader/WWWLoader.h"
#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace loadertest {

using LoaderEngine::AbstractResourceLoader;
using LoaderEngine::HotBytesLoader;
using LoaderEngine::LoaderMode;
using LoaderEngine::WWWLoader;

// The answer body of /bytes/N.
inline std::string Body(std::size_t size) {
  std::string body(size, 'a');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// The body of a finished URL load's result object.
inline std::string BodyOf(const std::any& result) {
  return std::any_cast<const std::shared_ptr<web::Transfer>&>(result)->Body();
}

// A result object of a byte loader as text.
inline std::string BytesOf(const std::any& result) {
  const auto& bytes = std::any_cast<const std::shared_ptr<const HotBytesLoader::ByteArray>&>(result);
  return std::string(bytes->begin(), bytes->end());
}

class LoaderFixture : public testing_support::WebFixture {
 private:
  // Declared before the server, so they outlive its threads: a request still on its way when a
  // test ends is counted on them.
  std::mutex _mutex;
  std::condition_variable _letGo;
  std::map<std::string, int> _hits;
  int _allowed = 0;
  bool _all = false;

 protected:
  LoaderFixture() : server(MakeServer()) {
    host = &engine.CreateEntity("LoaderHost").AddComponent<engine::Component>();
    AbstractResourceLoader::SetRoutineHost(host);
    httplib::Server& http = server.server();
    http.Get(R"(/bytes/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      Count(request.path);
      response.set_content(Body(std::stoul(request.matches[1])), "application/octet-stream");
    });
    http.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
      Count(request.path);
      response.status = 404;
      response.set_content("no such thing", "text/plain");
    });
    http.Get(R"(/held/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
      Count(request.path);
      std::unique_lock lock(_mutex);
      const bool let = _letGo.wait_for(lock, std::chrono::seconds(10), [this] { return _all || _allowed > 0; });
      if (!_all && _allowed > 0) --_allowed;
      response.status = let ? 200 : 503;
      response.set_content("held " + std::string(request.matches[1]), "text/plain");
    });
  }
  ~LoaderFixture() override { LetAll(); }

  // Requests the server has seen for `path`.
  int Hits(const std::string& path) {
    std::lock_guard lock(_mutex);
    return _hits[path];
  }
  // Lets one held answer go.
  void Let() {
    {
      std::lock_guard lock(_mutex);
      ++_allowed;
    }
    _letGo.notify_all();
  }
  // Lets every held answer go, now and later.
  void LetAll() {
    {
      std::lock_guard lock(_mutex);
      _all = true;
    }
    _letGo.notify_all();
  }

  // Writes a file in the test's folder and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto file = folder.path / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

  testing_support::TempDir folder;
  testing_support::LoopbackServer server;
  engine::Component* host = nullptr;

 private:
  static std::unique_ptr<httplib::Server> MakeServer() {
    auto http = std::make_unique<httplib::Server>();
    // Room for every held request at once (20 in the cap test) and some more.
    http->new_task_queue = [] { return new httplib::ThreadPool(32); };
    return http;
  }
  void Count(const std::string& path) {
    std::lock_guard lock(_mutex);
    ++_hits[path];
  }
};

// Records the calls of completion callbacks, in order.
struct CallLog {
  struct Call {
    std::string who;
    bool ok;
    bool hasResult;
  };
  std::vector<Call> calls;
  LoaderEngine::LoaderDelgate Callback(std::string who) {
    return [this, who](bool ok, const std::any& result) { calls.push_back({who, ok, result.has_value()}); };
  }
};

}  // namespace loadertest
