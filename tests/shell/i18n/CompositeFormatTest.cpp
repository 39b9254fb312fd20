/*
 * Pins down CompositeFormat::Format, which fills numbered items, with an optional width and
 * format, from a list of values. One table pairs patterns with their exact results; the other
 * lists patterns that must throw FormatError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/i18n/CompositeFormat.h"

namespace {

using core::Value;

TEST(CompositeFormat, items_are_replaced_by_their_formatted_arguments) {
  struct Case {
    const char* pattern;
    std::vector<Value> args;
    const char* expected;
  };
  // In {{{0}}} the first two braces give a literal one, the third opens the item, the next closing
  // brace ends it, and the last two give a literal again. A positive width pads on the left, a
  // negative one on the right.
  const Case cases[] = {
      {"{0}MB/{1}MB", {Value("3.50"), Value("10.00")}, "3.50MB/10.00MB"},
      {"{1} before {0}", {Value(1), Value(2)}, "2 before 1"},
      {"{0:F2}%", {Value(0.35f * 100)}, "35.00%"},
      {"{0:F2}", {Value(3670016.0f / 1048576.0f)}, "3.50"},
      {"{0:F2}", {Value(0.125)}, "0.13"},           // an exact half rounds away from zero
      {"{0:F2}", {Value(-0.125)}, "-0.13"},
      {"{0:F2}", {Value(1.005)}, "1.00"},           // 1.005 is a little below itself in binary
      {"{0:F0}", {Value(2.5)}, "3"},
      {"{0:F2}", {Value(9.999)}, "10.00"},
      {"{0:F2}", {Value(-0.001)}, "0.00"},
      {"{0:F}", {Value(7)}, "7.00"},
      {"{0:N2}", {Value(1234567.891)}, "1,234,567.89"},
      {"{0:D3}", {Value(7)}, "007"},
      {"{0:D}", {Value(std::int64_t{-42})}, "-42"},
      {"{0:X}/{0:x4}", {Value(255)}, "FF/00ff"},
      {"{0:E2}", {Value(12345.678)}, "1.23E+004"},
      {"{0:e1}", {Value(0.000999)}, "1.0e-003"},
      {"{0:P0}", {Value(0.5)}, "50 %"},
      {"{0}", {Value(0.1f)}, "0.1"},
      {"{0}|{1}|{2}", {Value(true), Value(), Value(std::int64_t{5'000'000'000})}, "True||5000000000"},
      {"{0:F2}", {Value("text")}, "text"},          // a text ignores the format
      {"[{0,5}][{0,-5}]", {Value("ab")}, "[   ab][ab   ]"},
      {"{{{0}}}", {Value("x")}, "{x}"},
      {"no items", {}, "no items"},
      {"", {Value(1)}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CompositeFormat::Format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(CompositeFormat, malformed_patterns_and_unknown_formats_throw) {
  // Two arguments are passed, so {2} is the first index out of range. In {{0} the opening braces
  // are an escape, which leaves the closing one without a partner.
  const char* patterns[] = {"{0", "0}", "{a}", "{}", "{2}", "{0,x}", "{0:Q}", "{0:F2x}", "{0:G3}", "{{0}", "{0{1}}"};
  for (const char* pattern : patterns)
    EXPECT_THROW(CompositeFormat::Format(pattern, {Value(1.5), Value(2)}), FormatError) << pattern;
}

}  // namespace
