#include "bench/support/DelayProxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <vector>

#include "tests/support/LoopbackPorts.h"

namespace bench {

using Clock = std::chrono::steady_clock;

namespace {

void NoDelay(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// One direction of a link: what was read from `from`, each piece with the moment it is due at
// `to`; an empty piece is the end of the stream.
class Direction {
 public:
  Direction(int from, int to, Clock::duration oneWay, Clock::time_point openFrom)
      : _from(from), _to(to), _oneWay(oneWay), _openFrom(openFrom) {
    _reader = std::thread([this] { Read(); });
    _writer = std::thread([this] { Write(); });
  }
  ~Direction() {
    {
      const std::lock_guard lock(_mutex);
      _stopped = true;
    }
    _ready.notify_all();
    _reader.join();
    _writer.join();
  }

 private:
  void Read() {
    std::vector<char> buffer(64 * 1024);
    while (true) {
      const ssize_t got = ::read(_from, buffer.data(), buffer.size());
      const Clock::time_point due = std::max(Clock::now(), _openFrom) + _oneWay;
      {
        const std::lock_guard lock(_mutex);
        _pieces.push_back({due, got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string()});
      }
      _ready.notify_all();
      if (got <= 0) return;
    }
  }

  void Write() {
    std::unique_lock lock(_mutex);
    while (true) {
      _ready.wait(lock, [this] { return _stopped || !_pieces.empty(); });
      if (_stopped) return;
      const Clock::time_point due = _pieces.front().due;
      if (_ready.wait_until(lock, due, [this] { return _stopped; })) return;
      std::string bytes = std::move(_pieces.front().bytes);
      _pieces.pop_front();
      lock.unlock();
      bool open = !bytes.empty();
      for (std::size_t sent = 0; open && sent < bytes.size();) {
        const ssize_t wrote = ::send(_to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        open = wrote > 0;
        if (open) sent += static_cast<std::size_t>(wrote);
      }
      if (!open) {
        ::shutdown(_to, SHUT_WR);  // the end of the stream (or a peer that went away) passes on
        return;
      }
      lock.lock();
    }
  }

  struct Piece {
    Clock::time_point due;
    std::string bytes;
  };
  int _from, _to;
  Clock::duration _oneWay;
  Clock::time_point _openFrom;
  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<Piece> _pieces;
  bool _stopped = false;
  std::thread _reader, _writer;
};

}  // namespace

// A client's connection and its upstream connection, with both directions. The sockets close
// after both directions are joined (members go in reverse order).
struct DelayProxy::Link {
  Link(int clientFd, int upstreamFd, Clock::duration roundTrip)
      : client{clientFd},
        upstream{upstreamFd},
        // The client's first bytes left before its handshake would have come back: they go up
        // one round trip after the connection opened, plus the way there.
        up(clientFd, upstreamFd, roundTrip / 2, Clock::now() + roundTrip),
        down(upstreamFd, clientFd, roundTrip / 2, Clock::now()) {}
  ~Link() {
    // Both readers return once their sockets are shut down; then the directions join.
    ::shutdown(client.fd, SHUT_RDWR);
    ::shutdown(upstream.fd, SHUT_RDWR);
  }
  struct Socket {
    int fd;
    ~Socket() { ::close(fd); }
  };
  Socket client, upstream;
  Direction up, down;
};

DelayProxy::DelayProxy(int upstreamPort, std::chrono::milliseconds roundTrip)
    : _upstreamPort(upstreamPort), _roundTrip(roundTrip) {
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback::Address(0);
  socklen_t length = sizeof(address);
  if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(_listener, SOMAXCONN) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (_listener >= 0) ::close(_listener);
    throw std::runtime_error("the delaying proxy cannot listen on 127.0.0.1");
  }
  _port = ntohs(address.sin_port);
  _acceptor = std::thread([this] { Accept(); });
}

DelayProxy::~DelayProxy() {
  _stopping = true;
  _acceptor.join();
  ::close(_listener);
  const std::lock_guard lock(_mutex);
  _links.clear();
}

std::string DelayProxy::Base(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + "/" + path; }

void DelayProxy::Accept() {
  while (!_stopping) {
    pollfd waiting{_listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;  // looks at _stopping every 50 ms
    const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback::Address(_upstreamPort);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      if (upstream >= 0) ::close(upstream);
      ::close(client);
      continue;
    }
    NoDelay(client);
    NoDelay(upstream);
    const std::lock_guard lock(_mutex);
    _links.push_back(std::make_unique<Link>(client, upstream, _roundTrip));
  }
}

}  // namespace bench
