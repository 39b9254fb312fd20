// assets::PatternIndex: the first of a list of shell-style patterns that matches a location, found
// without trying every pattern.
//
// The content builder's rules name a bundle's assets by patterns ("Scripts/*", "UI/atlas.png",
// "F/f[0-4]*"); an asset goes to the first rule with a match. A package of a hundred thousand
// assets may have as many rules, so trying each pattern for each asset would cost their product.
// Patterns are sorted by shape once: a literal one is a hash lookup, one whose single wildcard is
// a trailing "*" is a lookup of the location's prefix of that length, and only the others go to
// fnmatch(3) (without flags: "*" crosses "/"), in rule order and only as long as they come before
// the best match found so far. The answer is the same as trying each rule in order.
//
// Not thread-bound: built once, then read-only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace assets {

class PatternIndex {
 public:
  // Adds the patterns of rule `rule`; rules are added in ascending order.
  void Add(std::size_t rule, const std::vector<std::string>& patterns);
  // The lowest rule with a pattern that matches `location`; none when no pattern does.
  std::optional<std::size_t> FirstMatch(const std::string& location) const;

 private:
  // Keeps the lower rule for a key.
  static void Keep(std::unordered_map<std::string, std::size_t>& map, std::string key, std::size_t rule);

  std::unordered_map<std::string, std::size_t> _literal;   // whole location -> rule
  std::unordered_map<std::string, std::size_t> _prefix;    // prefix before a trailing "*" -> rule
  std::vector<std::size_t> _prefixLengths;                 // the lengths of those prefixes, ascending
  std::vector<std::pair<std::size_t, std::string>> _other; // (rule, pattern), in rule order
};

}  // namespace assets
