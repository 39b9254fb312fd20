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
#include <cstdint>
#include <cstring>
#include <string>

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

struct AddressList {
  addrinfo* list = nullptr;
  ~AddressList() {
    if (list) freeaddrinfo(list);
  }
};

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
  const std::string host = HostOfUrl(urlOrHost);
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_RAW;
  AddressList addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &addresses.list) != 0 || !addresses.list) return false;
  const addrinfo& target = *addresses.list;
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

  const auto deadline = std::chrono::steady_clock::now() + timeout;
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
