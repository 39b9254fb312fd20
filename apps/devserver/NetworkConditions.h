// devserver::NetworkConditions: how a bad mobile network treats the answers of one URL path (or of
// every path below a prefix): added latency, a bandwidth limit, a stall or a reset at a byte of
// the answer, or a request that is accepted and never answered.
//
// A scenario lists them under "network", keyed by path: a key ending in "/" covers every path
// that starts with it ("/content/" is all content, "/" everything), any other key that path
// alone; the longest matching key wins. Byte positions count from the start of the resource, so
// an answer to a range request starts at the range's first byte: a download that stalled at byte
// N stalls again at once when it resumes from N, until the stall is lifted.
//
// Plain values without thread affinity; the waits they cause live in NetworkRig.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json/OrderedMap.h"
#include "platform/json/Record.h"

namespace devserver {

struct NetworkConditions {
  double latency = 0;                        // seconds before the first byte of the answer
  std::int64_t bytesPerSecond = 0;           // pace of the body; 0: as fast as the socket goes
  std::optional<std::int64_t> stallAfter;    // body byte at which nothing more is sent (connection kept open)
  std::optional<std::int64_t> resetAfter;    // body byte at which the connection is reset (TCP RST)
  bool neverAnswer = false;                  // the request is read and nothing is ever sent
  std::int32_t times = 0;                    // applies to the first N requests of the path only; 0: to every one
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("latency", &NetworkConditions::latency),
                        json::Field("bytesPerSecond", &NetworkConditions::bytesPerSecond),
                        json::Field("stallAfter", &NetworkConditions::stallAfter),
                        json::Field("resetAfter", &NetworkConditions::resetAfter),
                        json::Field("neverAnswer", &NetworkConditions::neverAnswer),
                        json::Field("times", &NetworkConditions::times));
  }
  bool operator==(const NetworkConditions&) const = default;
};

// The network conditions of every path that has some, keyed as above.
using NetworkTable = json::OrderedMap<NetworkConditions>;

// The key of `table` that covers `path` (the exact key, else the longest prefix key ending in
// "/"); no value when none does.
std::optional<std::string_view> NetworkKeyOf(const NetworkTable& table, std::string_view path);

// Throws std::invalid_argument naming "network.<key>.<field>" for a key that does not start with
// "/" or a value out of range (negative byte counts or paces, latency past an hour).
void CheckNetworkTable(const NetworkTable& table);

}  // namespace devserver
