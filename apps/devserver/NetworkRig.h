// devserver::NetworkRig: the network conditions in force (NetworkConditions.h) and the waits they
// put on the answers of the development services.
//
// For each request that its conditions cover, the services take a RiggedAnswer: it waits the
// latency, holds the answer back while it is never to be answered or stalls where it starts,
// resets the connection at the reset byte, and paces the body. An answer in progress looks up the
// conditions of its path again whenever they change, so a test (or the demo) that lifts a stall
// or changes the pace sees the connections already open follow at once.
//
// Every wait ends: when the conditions that cause it change, when the client closes its end of
// the connection (looked at every 100 ms), or when the rig stops (Stop(), which the services call
// before they join their threads). Thread-safe: the services' connection threads use it while the
// owner changes the table.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/devserver/NetworkConditions.h"

namespace devserver {

class NetworkRig;

// The TCP connection of one request, as the HTTP library describes it to a handler (addresses
// and ports; the library hands handlers no socket, so the rig finds it when it needs it).
struct ConnectionId {
  std::string peerAddress;
  int peerPort = -1;
  int localPort = -1;
};

// One answer under network conditions. Used by the one thread that sends the answer.
class RiggedAnswer {
 public:
  RiggedAnswer(NetworkRig& rig, std::string path, ConnectionId connection, double latency)
      : _rig(rig), _path(std::move(path)), _connection(std::move(connection)), _latency(latency) {}

  // Waits the latency the conditions had when the request came; false when the rig stops first.
  bool WaitLatency();
  // Before the status line: holds the answer while the request is never to be answered or the
  // body would stall at `start` (its first byte's position in the resource), and resets the
  // connection when it would be reset there. True to answer; false when the answer is dropped
  // (reset, the client gave up, the rig stopped): the connection is then reset.
  bool Begin(std::uint64_t start);
  // How many body bytes from `position` may be written now, at most `wanted`; waits for the pace
  // and holds at a stall. 0 when the answer ends there (reset, the client gave up, the rig
  // stopped).
  std::size_t Allow(std::uint64_t position, std::size_t wanted);
  // Resets the connection (TCP RST), so that nothing more reaches the client.
  void Reset();

 private:
  enum class Held { Lifted, Dropped };
  // Holds while `holds(conditions now)`; Lifted once it no longer does.
  template <class Predicate>
  Held HoldWhile(Predicate holds);
  bool ClientGone();
  int Socket();

  NetworkRig& _rig;
  const std::string _path;
  const ConnectionId _connection;
  const double _latency;
  int _socket = -2;  // -2: not looked up yet; -1: not found
  std::chrono::steady_clock::time_point _nextSend{};
};

class NetworkRig {
 public:
  explicit NetworkRig(NetworkTable table) : _table(std::move(table)) {}
  NetworkRig(const NetworkRig&) = delete;
  NetworkRig& operator=(const NetworkRig&) = delete;

  // Replaces the whole table; the request counts of `times` start again.
  void Replace(NetworkTable table);
  // Sets the conditions of one key, or removes them (no value); that key's count starts again.
  void Set(const std::string& key, std::optional<NetworkConditions> conditions);
  // The table in force.
  NetworkTable Table() const;
  // Ends every wait now and for good: answers held or paced are dropped.
  void Stop();

  // The answer of a new request of `path` when conditions cover it (counted towards their
  // `times`); null when none do.
  std::unique_ptr<RiggedAnswer> Admit(const std::string& path, ConnectionId connection);
  // How many answers are held right now by a stall or by never answering.
  int HeldAnswers() const;

 private:
  friend class RiggedAnswer;
  // The conditions of `path` now, or none.
  std::optional<NetworkConditions> ConditionsOf(const std::string& path) const;
  // Waits until `deadline`, a change of the table or the stop, whichever comes first; false once
  // the rig is stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, bool wakeOnChange);

  mutable std::mutex _mutex;  // guards everything below
  std::condition_variable _changed;
  NetworkTable _table;
  std::map<std::string, int> _counts;  // requests admitted per key since it was set
  std::uint64_t _generation = 0;       // bumped by every change of the table
  bool _stopping = false;
  int _held = 0;
};

}  // namespace devserver
