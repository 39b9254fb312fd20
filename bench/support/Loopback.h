// The IPv4 loopback address with a port, for the benchmarks' servers and proxy (127.0.0.1 only).
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace bench {

inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace bench
