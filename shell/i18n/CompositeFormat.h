// CompositeFormat: the composite text format of the language tables ("{0} of {1:F2} MB").
//
// A pattern holds literal text and format items "{index[,alignment][:format]}"; "{{" and "}}"
// stand for single braces. Each item is replaced by the argument at `index`, formatted by its
// kind: a text as it is, true/false as "True"/"False", null as the empty text, a number by the
// standard numeric formats below, and padded to |alignment| columns (on the left when positive,
// on the right when negative).
//
// Numeric formats (letter case chooses the case of hexadecimal digits and of "E"):
//   ""/G  integers in decimal, floating point as the shortest text that reads back the same
//   D[n]  integer in decimal with at least n digits        F[n]  fixed point, n decimals (2)
//   N[n]  as F with "," between groups of three digits     E[n]  scientific, n decimals (6)
//   P[n]  the value times 100 as F, then " %"              X[n]  integer in hexadecimal
// Rounding is on the exact value of the number, halves away from zero (0.125 with F2 gives
// "0.13"), so a text does not depend on the C library's rounding mode.
//
// A pattern that is not well formed (an unmatched brace, an index that is not a number or has
// no argument, a bad alignment) and a format the argument's kind does not know throw
// FormatError. Pure functions, usable from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

// The pattern or a format in it is not well formed for the given arguments.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CompositeFormat {
 public:
  // The pattern with every format item replaced (see above). Throws FormatError.
  static std::string Format(std::string_view pattern, const std::vector<core::Value>& args);
  // One value in one format ("F2", "D3", ""). Throws FormatError.
  static std::string FormatValue(const core::Value& value, std::string_view format);
  // A floating-point value in fixed point with `decimals` decimals, halves away from zero.
  static std::string Fixed(double value, int decimals);
};
