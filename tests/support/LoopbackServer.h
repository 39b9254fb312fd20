// Servers on 127.0.0.1 for tests of HTTP clients: a cpp-httplib server (plain or TLS) listening on
// a thread of its own, and a raw TCP server that misbehaves on purpose (answers nothing, answers
// with fixed bytes and closes, records the request's bytes as they arrived).
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

// A cpp-httplib server on 127.0.0.1 at a free port; add handlers to `server` before requests.
// It closes each connection after one answer, so stopping never waits for an idle keep-alive.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> instance = std::make_unique<httplib::Server>())
      : _server(std::move(instance)) {
    _server->set_keep_alive_max_count(1);
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("test server could not bind to 127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server->is_running()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LoopbackServer() {
    _server->stop();
    _thread.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *_server; }
  int port() const { return _port; }
  // "http://127.0.0.1:PORT" + path (or "https://..." when `scheme` says so).
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(_port) + path;
  }

 private:
  std::unique_ptr<httplib::Server> _server;
  int _port = 0;
  std::thread _thread;
};

// A TCP server on 127.0.0.1 that handles one connection by hand.
class RawServer {
 public:
  enum class Mode {
    Silent,  // accepts nothing: a connection is made but no byte ever comes back
    Reply,   // reads the request head, sends `reply`, closes
  };
  explicit RawServer(Mode mode, std::string reply = {}) : _mode(mode), _reply(std::move(reply)) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(_fd, 16) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("raw test server could not listen");
    _port = ntohs(address.sin_port);
    if (_mode == Mode::Reply) _thread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    ::close(_fd);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
  // The bytes of the request head received so far.
  std::string Received() const {
    std::lock_guard lock(_mutex);
    return _received;
  }

 private:
  // Waits for `fd` to be readable for up to 10 s, in steps that notice a stop.
  bool WaitReadable(int fd) const {
    for (int i = 0; i < 1000 && !_stop; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }
  void Serve() {
    if (!WaitReadable(_fd)) return;
    const int client = ::accept(_fd, nullptr, nullptr);
    if (client < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(client)) {
      const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
      std::lock_guard lock(_mutex);
      _received = head;
    }
    ::send(client, _reply.data(), _reply.size(), MSG_NOSIGNAL);
    ::close(client);
  }

  Mode _mode;
  std::string _reply;
  int _fd = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
  mutable std::mutex _mutex;
  std::string _received;
  std::thread _thread;
};

// A port on 127.0.0.1 that nothing listens on (bound once to find it, then released).
inline int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free loopback port");
  ::close(fd);
  return ntohs(address.sin_port);
}

// A test CA and server certificates made with the openssl command line in a fresh folder.
struct TestCertificates {
  std::filesystem::path dir;
  std::filesystem::path caFile;        // the CA's certificate (PEM)
  std::filesystem::path serverCert;    // for 127.0.0.1 and localhost, signed by the CA
  std::filesystem::path serverKey;
  std::filesystem::path otherCert;     // signed by the CA, for another host name only
  std::filesystem::path otherKey;

  explicit TestCertificates(const std::filesystem::path& folder) : dir(folder) {
    std::filesystem::create_directories(dir);
    caFile = dir / "ca.pem";
    serverCert = dir / "server.pem";
    serverKey = dir / "server.key";
    otherCert = dir / "other.pem";
    otherKey = dir / "other.key";
    const std::string d = dir.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    Run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=Loopback-Test-CA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    Leaf("server", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    Leaf("other", "subjectAltName=DNS:other.invalid");
  }

 private:
  void Leaf(const std::string& name, const std::string& altNames) {
    const std::string d = dir.string();
    std::ofstream(dir / (name + ".ext")) << altNames << "\nbasicConstraints=CA:FALSE\n";
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/" + name +
        ".key -out " + d + "/" + name + ".csr -subj /CN=" + name);
    Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -out " + d + "/" + name + ".pem -extfile " + d + "/" + name + ".ext");
  }
  static void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("making test certificates failed: " + command);
  }
};

}  // namespace testing_support
