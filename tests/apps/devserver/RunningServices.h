// Test support: the development services running on a loopback port for one test, a client for
// them with bounded time-outs, and the log lines they wrote.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/devserver/DevServices.h"

namespace devservertest {

// The log lines of one DevServices, collected from its threads.
class LogLines {
 public:
  void Add(const std::string& line) {
    const std::lock_guard lock(_mutex);
    _lines.push_back(line);
  }
  std::vector<std::string> All() const {
    const std::lock_guard lock(_mutex);
    return _lines;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

class RunningServices {
 public:
  explicit RunningServices(devserver::Options options = {}) : _log(std::make_shared<LogLines>()),
        services([&] {
          options.log = [log = _log](const std::string& line) { log->Add(line); };
          return std::move(options);
        }()) {
    port = services.Start();
  }

  // A client of the services; every call gives up after 10 seconds.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    return client;
  }
  // A POST of a JSON body, as the launcher sends it.
  httplib::Result Post(const std::string& path, const std::string& body) const {
    return Client().Post(path.c_str(), body, "application/json");
  }
  // Every log line written so far (a request's line is written once its answer is sent).
  std::vector<std::string> Log() const { return _log->All(); }

 private:
  std::shared_ptr<LogLines> _log;

 public:
  devserver::DevServices services;
  int port = 0;
};

}  // namespace devservertest
