// web::Ping: one ICMP echo, waited for on the calling thread.
//
// Uses an unprivileged ICMP socket where the system allows it (Linux's ping_group_range), else a
// raw ICMP socket (which needs the privilege to open one). IPv4 and IPv6. The time-out covers the
// whole ping, the name lookup included: a name is looked up on a thread of its own (at most a few
// at once), so a resolver that does not answer costs the caller no more than its time-out. Any
// error (a name that does not resolve in time, no socket, no reply within the time-out, a reply
// that reports failure) gives false. Thread-safe; it blocks its caller for at most about `timeout`.
//
// Not for: measuring round trips or probing many hosts.
#pragma once

#include <chrono>
#include <string_view>

namespace web {

// Sends one echo to the host of `urlOrHost` (a URL or a bare host name or address) and returns
// true when an echo reply arrives within `timeout`.
bool Ping(std::string_view urlOrHost, std::chrono::milliseconds timeout);

}  // namespace web
