// A TCP proxy on 127.0.0.1 that adds a round-trip time to every connection through it, as a
// mobile link would: each direction's bytes arrive half the round trip after they were sent, and
// a new connection carries nothing for one round trip more (its handshake). The kernel here has
// no network emulation (netem), so the benchmarks put this in front of their server instead.
//
// Each connection gets a connection to the upstream port at once and two directions, each a
// reading thread that stamps what it reads and a writing thread that sends it when it is due; an
// end of stream is passed on (shut down for writing) when due too. Destroying the proxy stops
// accepting, cuts every connection and joins its threads. Threading: constructed and destroyed on
// one thread; the connections run on their own.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class DelayProxy {
 public:
  // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:`upstreamPort` with
  // `roundTrip` added. Throws std::runtime_error when it cannot listen.
  DelayProxy(int upstreamPort, std::chrono::milliseconds roundTrip);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int Port() const { return _port; }
  // "http://127.0.0.1:<port>/<path>".
  std::string Base(const std::string& path) const;

 private:
  struct Link;
  void Accept();

  int _upstreamPort;
  std::chrono::milliseconds _roundTrip;
  int _listener = -1;
  int _port = 0;
  std::atomic<bool> _stopping{false};
  std::mutex _mutex;  // guards _links
  std::list<std::unique_ptr<Link>> _links;
  std::thread _acceptor;
};

}  // namespace bench
