/*
 * Picks the table key that governs a URL path, and rejects a table at its first key or number out
 * of range.
 */
#include "apps/devserver/NetworkConditions.h"

#include <stdexcept>
#include <string>

namespace devserver {

std::optional<std::string_view> NetworkKeyOf(const NetworkTable& table, std::string_view path) {
  std::optional<std::string_view> best;
  for (const auto& [key, conditions] : table) {
    const std::string_view candidate = key;
    if (candidate == path) return candidate;
    // The trailing slash keeps a prefix from matching part of a segment: "/content/" covers
    // "/content/a", while "/content" covers neither that nor "/contents".
    const bool prefix = !candidate.empty() && candidate.back() == '/' && path.starts_with(candidate);
    if (prefix && (!best || candidate.size() > best->size())) best = candidate;
  }
  return best;
}

void CheckNetworkTable(const NetworkTable& table) {
  for (const auto& [key, conditions] : table) {
    const std::string where = "network." + key;
    const auto fail = [&](const char* field, const char* rule) {
      throw std::invalid_argument("\"" + where + "." + field + "\": " + rule);
    };
    if (key.empty() || key.front() != '/') throw std::invalid_argument("\"" + where + "\": a path starts with \"/\"");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(conditions.latency >= 0 && conditions.latency <= 3600)) fail("latency", "seconds from 0 to 3600");
    if (conditions.bytesPerSecond < 0) fail("bytesPerSecond", "0 or more");
    if (conditions.stallAfter && *conditions.stallAfter < 0) fail("stallAfter", "0 or more");
    if (conditions.resetAfter && *conditions.resetAfter < 0) fail("resetAfter", "0 or more");
    if (conditions.times < 0) fail("times", "0 or more");
  }
}

}  // namespace devserver
