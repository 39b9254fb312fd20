#include "platform/web/Ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/web/Request.h"

namespace web {
namespace {

constexpr std::size_t kPayloadSize = 16;

// The internet checksum (RFC 1071) of an ICMPv4 message; the kernel computes ICMPv6's itself.
std::uint16_t Checksum(const unsigned char* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (length % 2) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// One name lookup, shared by the caller and the thread that runs it: whoever lets go last frees
// the answer, so a caller that gave up leaves nothing behind.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  addrinfo* list = nullptr;
  ~Lookup() {
    if (list) freeaddrinfo(list);
  }
};

// Lookups running now; a resolver that does not answer holds each of them until it gives up.
std::atomic<int> runningLookups{0};
// More at once are not started: a caller that asks again and again while the resolver hangs
// gets false at once instead of another thread.
constexpr int kMaxRunningLookups = 4;

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_flags = flags;
  return hints;
}

// The addresses of `host`, looked up by `deadline` at the latest; nullptr when there are none in
// time. An address written as such is read at once; a name is looked up on a thread of its own,
// so the resolver's own time-outs never keep the caller past its deadline.
std::shared_ptr<Lookup> Resolve(const std::string& host, std::chrono::steady_clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  const addrinfo numeric = Hints(AI_NUMERICHOST);
  const int rc = getaddrinfo(host.c_str(), nullptr, &numeric, &lookup->list);
  if (rc == 0) return lookup;
  if (rc != EAI_NONAME) return nullptr;
  if (runningLookups.fetch_add(1) >= kMaxRunningLookups) {
    --runningLookups;
    return nullptr;
  }
  try {
    std::thread([lookup, host] {
      const addrinfo hints = Hints(0);
      addrinfo* list = nullptr;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) list = nullptr;
      {
        std::lock_guard lock(lookup->mutex);
        lookup->list = list;
        lookup->done = true;
      }
      lookup->finished.notify_all();
      --runningLookups;
    }).detach();
  } catch (const std::system_error&) {  // no thread to be had
    --runningLookups;
    return nullptr;
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; }) || !lookup->list) return nullptr;
  return lookup;
}

bool SameAddress(const sockaddr_storage& from, const addrinfo& target) {
  if (from.ss_family != target.ai_family) return false;
  if (from.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(target.ai_addr)->sin_addr.s_addr;
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(target.ai_addr)->sin6_addr, sizeof(in6_addr)) == 0;
}

}  // namespace

bool Ping(std::string_view urlOrHost, std::chrono::milliseconds timeout) {
  // One deadline for the whole ping: the name lookup, then the echo.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string host = HostOfUrl(urlOrHost);
  if (host.empty()) return false;
  const std::shared_ptr<Lookup> addresses = Resolve(host, deadline);
  if (!addresses) return false;
  const addrinfo& target = *addresses->list;
  const bool v4 = target.ai_family == AF_INET;
  if (!v4 && target.ai_family != AF_INET6) return false;
  const int protocol = v4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};

  // An unprivileged ICMP socket where the system allows one, else a raw socket.
  Socket sock;
  bool raw = false;
  sock.fd = ::socket(target.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (sock.fd < 0) {
    sock.fd = ::socket(target.ai_family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    raw = true;
  }
  if (sock.fd < 0) return false;

  static std::atomic<std::uint16_t> nextSequence{1};
  const std::uint16_t sequence = nextSequence++;
  const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());  // a ping socket sets its own

  std::array<unsigned char, 8 + kPayloadSize> message{};
  message[0] = static_cast<unsigned char>(v4 ? int{ICMP_ECHO} : int{ICMP6_ECHO_REQUEST});
  message[4] = static_cast<unsigned char>(identifier >> 8);
  message[5] = static_cast<unsigned char>(identifier);
  message[6] = static_cast<unsigned char>(sequence >> 8);
  message[7] = static_cast<unsigned char>(sequence);
  for (std::size_t i = 0; i < kPayloadSize; ++i) message[8 + i] = static_cast<unsigned char>('a' + i);
  if (v4) {
    const std::uint16_t sum = Checksum(message.data(), message.size());
    message[2] = static_cast<unsigned char>(sum >> 8);
    message[3] = static_cast<unsigned char>(sum);
  }
  if (::sendto(sock.fd, message.data(), message.size(), 0, target.ai_addr, target.ai_addrlen) !=
      static_cast<ssize_t>(message.size()))
    return false;

  std::array<unsigned char, 1500> buffer{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{sock.fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t received =
        ::recvfrom(sock.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) return false;  // an ICMP error reported on the socket
    std::size_t offset = 0;
    if (v4 && raw) {
      if (received < 20) continue;
      offset = static_cast<std::size_t>(buffer[0] & 0x0f) * 4;  // a raw IPv4 socket sees the IP header
    }
    if (static_cast<std::size_t>(received) < offset + 8) continue;
    const unsigned char* reply = buffer.data() + offset;
    const int expectedType = v4 ? int{ICMP_ECHOREPLY} : int{ICMP6_ECHO_REPLY};
    if (reply[0] != expectedType || !SameAddress(from, target)) continue;  // our own request, or another's
    const std::uint16_t replySequence = static_cast<std::uint16_t>(reply[6] << 8 | reply[7]);
    const std::uint16_t replyIdentifier = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    if (replySequence != sequence || (raw && replyIdentifier != identifier)) continue;
    return true;
  }
}

}  // namespace web
