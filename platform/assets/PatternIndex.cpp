/*
 * Finds the lowest-numbered rule that has a pattern matching a location. Add sorts patterns into
 * literals, prefixes before a single final star, and the rest; FirstMatch looks up the first two
 * by hash and runs fnmatch only on the rest. Rules must be added in ascending order, since that
 * last scan stops early.
 */
#include "platform/assets/PatternIndex.h"

#include <fnmatch.h>

#include <algorithm>

namespace assets {

namespace {

bool IsSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

}  // namespace

void PatternIndex::Keep(std::unordered_map<std::string, std::size_t>& map, std::string key, std::size_t rule) {
  const auto [it, added] = map.emplace(std::move(key), rule);
  if (!added) it->second = std::min(it->second, rule);
}

void PatternIndex::Add(std::size_t rule, const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    const auto special = std::find_if(pattern.begin(), pattern.end(), IsSpecial);
    if (special == pattern.end()) {
      Keep(_literal, pattern, rule);
    } else if (*special == '*' && special + 1 == pattern.end()) {
      const std::size_t length = pattern.size() - 1;
      Keep(_prefix, pattern.substr(0, length), rule);
      // Kept sorted and unique, so FirstMatch probes a length once and can stop at the first too
      // long; "ab*" and "cd*" share length 2, and "*" alone gives 0.
      const auto at = std::lower_bound(_prefixLengths.begin(), _prefixLengths.end(), length);
      if (at == _prefixLengths.end() || *at != length) _prefixLengths.insert(at, length);
    } else {
      _other.emplace_back(rule, pattern);
    }
  }
}

std::optional<std::size_t> PatternIndex::FirstMatch(const std::string& location) const {
  std::optional<std::size_t> best;
  const auto consider = [&best](std::size_t rule) {
    if (!best || rule < *best) best = rule;
  };
  if (const auto it = _literal.find(location); it != _literal.end()) consider(it->second);
  std::string prefix;
  for (const std::size_t length : _prefixLengths) {
    if (length > location.size()) break;
    prefix.assign(location, 0, length);
    if (const auto it = _prefix.find(prefix); it != _prefix.end()) consider(it->second);
  }
  for (const auto& [rule, pattern] : _other) {
    if (best && rule >= *best) break;
    // With flags 0 a star also matches slashes, so the prefix lookup agrees with fnmatch.
    if (::fnmatch(pattern.c_str(), location.c_str(), 0) == 0) {
      best = rule;
      break;
    }
  }
  return best;
}

}  // namespace assets
