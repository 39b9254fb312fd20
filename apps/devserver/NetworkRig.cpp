#include "apps/devserver/NetworkRig.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

// How often a held answer looks whether its client has gone.
constexpr auto kHangUpCheck = std::chrono::milliseconds(100);
// How often a reset looks whether the bytes before it have left, and for how long at most.
constexpr auto kDrainCheck = std::chrono::milliseconds(5);
constexpr auto kDrainBound = std::chrono::seconds(10);
// A paced body is written in about this many pieces a second.
constexpr std::int64_t kPacedWritesPerSecond = 20;

// The address and port of a socket address, for AF_INET and AF_INET6.
bool AddressOf(const sockaddr_storage& address, std::string& text, int& port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    port = ntohs(v4.sin_port);
    text = ::inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof buffer) ? buffer : "";
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ntohs(v6.sin6_port);
    text = ::inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer) ? buffer : "";
    return true;
  }
  return false;
}

// Whether `fd` is the services' end of `connection`.
bool IsConnection(int fd, const ConnectionId& connection) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localLength = sizeof local;
  socklen_t peerLength = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return false;
  std::string localAddress, peerAddress;
  int localPort = -1, peerPort = -1;
  return AddressOf(local, localAddress, localPort) && AddressOf(peer, peerAddress, peerPort) &&
         localPort == connection.localPort && peerPort == connection.peerPort &&
         peerAddress == connection.peerAddress;
}

// The descriptor of the services' end of `connection`, found among the process's open sockets;
// -1 when there is none. The connection stays open while its handler runs, so the descriptor
// found stays that connection's for as long as the answer uses it.
int FindSocket(const ConnectionId& connection) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return -1;
  const int own = ::dirfd(folder);
  int found = -1;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    if (IsConnection(static_cast<int>(fd), connection)) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace

// [SECTION] RiggedAnswer

int RiggedAnswer::Socket() {
  if (_socket == -2) _socket = FindSocket(_connection);
  return _socket;
}

bool RiggedAnswer::ClientGone() {
  const int fd = Socket();
  if (fd < 0) return false;
  pollfd watch{fd, POLLRDHUP, 0};
  return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void RiggedAnswer::Reset() {
  const int fd = Socket();
  if (fd < 0) return;
  // A reset throws away what the socket has not sent yet: first let the bytes before the reset
  // point reach the client (unless it goes away, the rig stops, or this takes too long).
  const auto deadline = Clock::now() + kDrainBound;
  int unsent = 0;
  while (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && Clock::now() < deadline && !ClientGone() &&
         _rig.WaitUntil(Clock::now() + kDrainCheck, false)) {
  }
  // Disconnecting a TCP socket (connect to AF_UNSPEC) sends a reset and leaves the descriptor
  // open, so the HTTP library's own writes fail and its close stays its own.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof unspecified);
}

template <class Predicate>
RiggedAnswer::Held RiggedAnswer::HoldWhile(Predicate holds) {
  {
    const std::lock_guard lock(_rig._mutex);
    ++_rig._held;
  }
  Held outcome = Held::Lifted;
  for (;;) {
    const auto conditions = _rig.ConditionsOf(_path);
    if (!conditions || !holds(*conditions)) break;
    if (ClientGone() || !_rig.WaitUntil(Clock::now() + kHangUpCheck, true)) {
      outcome = Held::Dropped;
      break;
    }
  }
  const std::lock_guard lock(_rig._mutex);
  --_rig._held;
  return outcome;
}

bool RiggedAnswer::WaitLatency() {
  if (_latency <= 0) return true;
  return _rig.WaitUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(_latency)),
                        false);
}

bool RiggedAnswer::Begin(std::uint64_t start) {
  const auto atStart = [start](const NetworkConditions& c) {
    return c.neverAnswer || (c.stallAfter && static_cast<std::uint64_t>(*c.stallAfter) <= start);
  };
  bool answer = HoldWhile(atStart) == Held::Lifted;
  const auto conditions = _rig.ConditionsOf(_path);
  if (answer && conditions && conditions->resetAfter && static_cast<std::uint64_t>(*conditions->resetAfter) <= start)
    answer = false;
  if (!answer) Reset();
  return answer;
}

std::size_t RiggedAnswer::Allow(std::uint64_t position, std::size_t wanted) {
  for (;;) {
    const auto conditions = _rig.ConditionsOf(_path);
    if (!conditions) return wanted;
    const NetworkConditions& c = *conditions;
    const auto distance = [position](std::int64_t mark) { return static_cast<std::uint64_t>(mark) - position; };
    if (c.resetAfter && static_cast<std::uint64_t>(*c.resetAfter) <= position) {
      Reset();
      return 0;
    }
    const auto stalls = [position](const NetworkConditions& now) {
      return now.neverAnswer || (now.stallAfter && static_cast<std::uint64_t>(*now.stallAfter) <= position);
    };
    if (stalls(c)) {
      if (HoldWhile(stalls) == Held::Dropped) return 0;
      continue;
    }
    std::uint64_t count = wanted;
    if (c.resetAfter) count = std::min(count, distance(*c.resetAfter));
    if (c.stallAfter) count = std::min(count, distance(*c.stallAfter));
    if (c.bytesPerSecond > 0) {
      const auto now = Clock::now();
      if (now < _nextSend) {
        if (!_rig.WaitUntil(_nextSend, true)) return 0;
        continue;  // the pace may have changed meanwhile
      }
      const auto piece = std::max<std::int64_t>(1, c.bytesPerSecond / kPacedWritesPerSecond);
      count = std::min(count, static_cast<std::uint64_t>(piece));
      const std::chrono::duration<double> spell(static_cast<double>(count) / static_cast<double>(c.bytesPerSecond));
      _nextSend = std::max(now, _nextSend) + std::chrono::duration_cast<Clock::duration>(spell);
    }
    return static_cast<std::size_t>(count);
  }
}

// [SECTION] NetworkRig

void NetworkRig::Replace(NetworkTable table) {
  {
    const std::lock_guard lock(_mutex);
    _table = std::move(table);
    _counts.clear();
    ++_generation;
  }
  _changed.notify_all();
}

void NetworkRig::Set(const std::string& key, std::optional<NetworkConditions> conditions) {
  {
    const std::lock_guard lock(_mutex);
    if (conditions) {
      _table.Set(key, *conditions);
    } else {
      NetworkTable kept;
      for (const auto& [other, value] : _table)
        if (other != key) kept.Set(other, value);
      _table = std::move(kept);
    }
    _counts.erase(key);
    ++_generation;
  }
  _changed.notify_all();
}

NetworkTable NetworkRig::Table() const {
  const std::lock_guard lock(_mutex);
  return _table;
}

void NetworkRig::Stop() {
  {
    const std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _changed.notify_all();
}

std::unique_ptr<RiggedAnswer> NetworkRig::Admit(const std::string& path, ConnectionId connection) {
  const std::lock_guard lock(_mutex);
  const auto key = NetworkKeyOf(_table, path);
  if (!key) return nullptr;
  const NetworkConditions& conditions = *_table.Find(*key);
  const int count = ++_counts[std::string(*key)];
  if (conditions.times > 0 && count > conditions.times) return nullptr;
  return std::make_unique<RiggedAnswer>(*this, path, std::move(connection), conditions.latency);
}

int NetworkRig::HeldAnswers() const {
  const std::lock_guard lock(_mutex);
  return _held;
}

std::optional<NetworkConditions> NetworkRig::ConditionsOf(const std::string& path) const {
  const std::lock_guard lock(_mutex);
  const auto key = NetworkKeyOf(_table, path);
  if (!key) return std::nullopt;
  return *_table.Find(*key);
}

bool NetworkRig::WaitUntil(std::chrono::steady_clock::time_point deadline, bool wakeOnChange) {
  std::unique_lock lock(_mutex);
  const std::uint64_t seen = _generation;
  _changed.wait_until(lock, deadline, [&] { return _stopping || (wakeOnChange && _generation != seen); });
  return !_stopping;
}

}  // namespace devserver
