#include "platform/assets/PatternIndex.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using assets::PatternIndex;

// The answer the index stands in for: each rule in order, each of its patterns through fnmatch.
std::optional<std::size_t> FirstInOrder(const std::vector<std::vector<std::string>>& rules, const std::string& location) {
  for (std::size_t rule = 0; rule < rules.size(); ++rule)
    for (const auto& pattern : rules[rule])
      if (::fnmatch(pattern.c_str(), location.c_str(), 0) == 0) return rule;
  return std::nullopt;
}

TEST(PatternIndex, finds_the_first_rule_in_order_whatever_the_shape_of_its_patterns) {
  // Literal, trailing-star and other patterns mixed, with earlier and later rules overlapping.
  const std::vector<std::vector<std::string>> rules{
      {"UI/Icons/a"},
      {"F/f[0-4]*", "Scripts/*.dll"},
      {"UI/*"},
      {"UI/Icons/*", "Text/readme"},
      {"Text/*"},
      {"T?xt/x", "\\*star"},
      {"UI/Icons/a", "Scripts/*"},
      {"*"},
  };
  PatternIndex index;
  for (std::size_t i = 0; i < rules.size(); ++i) index.Add(i, rules[i]);
  for (const std::string location :
       {"UI/Icons/a", "UI/Icons/b", "UI/x", "UI", "UI/", "F/f3.txt", "F/f5", "F/f", "Scripts/HotUpdate.dll",
        "Scripts/other", "Text/readme", "Text/readme2", "Text/x", "Tixt/x", "*star", "xstar", "Other/thing", ""}) {
    SCOPED_TRACE(location);
    EXPECT_EQ(index.FirstMatch(location), FirstInOrder(rules, location));
  }
  // Without a catch-all, a location no pattern takes has no rule.
  PatternIndex narrow;
  narrow.Add(0, {"UI/*"});
  narrow.Add(1, {"Text/readme", "F/f[0-4]*"});
  EXPECT_FALSE(narrow.FirstMatch("Other/thing"));
  EXPECT_FALSE(narrow.FirstMatch("UI"));
  EXPECT_EQ(narrow.FirstMatch("F/f0"), 1u);
}

}  // namespace
