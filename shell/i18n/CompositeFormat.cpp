/*
 * Expands composite patterns and formats single values, doing its rounding on decimal digit
 * strings. Format cuts a pattern into literal text and items; an item's argument goes through
 * FormatValue, which picks the integer or floating-point path by kind, and then through Pad.
 * Fixed-point and scientific output share one route: Exact writes out the full expansion of the
 * double and RoundedParts cuts it to length. Integers given F, N, E or P join that route by
 * converting to double. No state is kept between calls, and a malformed pattern or format leaves
 * as a FormatError.
 */
#include "shell/i18n/CompositeFormat.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

// The exact decimal expansion of a finite double: every binary fraction has a finite one, at
// most 1074 digits after the point and 309 before it.
struct Decimal {
  bool negative = false;
  std::string digits;  // integer digits followed by fraction digits, no point
  int pointAt = 0;     // number of integer digits in `digits`
};

Decimal Exact(double value) {
  // Room for 309 integer digits, the point and 1100 fraction digits. Asking for 1100, more than
  // the 1074 a double can need, leaves to_chars nothing to round and guarantees a point for the
  // search below.
  std::array<char, 1500> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::fixed, 1100);
  Decimal d;
  // signbit also marks -0.0, which a comparison with zero would miss; the text functions drop the
  // sign of a zero result.
  d.negative = std::signbit(value);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t point = text.find('.');
  d.pointAt = static_cast<int>(point);
  d.digits = std::string(text.substr(0, point)) + std::string(text.substr(point + 1));
  return d;
}

// Rounds `d` to `decimals` fraction digits, halves away from zero; returns integer and fraction
// digits.
std::pair<std::string, std::string> RoundedParts(const Decimal& d, int decimals) {
  // `d` must hold at least `decimals` fraction digits. For 0.125 with 2 decimals, the digits start
  // "0125" and pointAt is 1, so "012" is kept and the next digit, 5, raises it to "013", giving
  // "0" and "13".
  const std::size_t keep = static_cast<std::size_t>(d.pointAt + decimals);
  std::string kept = d.digits.substr(0, keep);
  // One digit decides: the digits are exact, so 5 or more means at least half, whatever follows.
  if (keep < d.digits.size() && d.digits[keep] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
      } else {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
    }
    // The carry ran through every kept digit: 99.5 with no decimals goes from "99" to "00" and
    // becomes "100" here.
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  // Counted after the carry, so an added leading digit falls to the integer part and the fraction
  // keeps its length.
  const std::size_t integerDigits = kept.size() - static_cast<std::size_t>(decimals);
  std::string integer = kept.substr(0, integerDigits);
  // For an integer of zeros only, the search gives npos and the minimum leaves the last "0"
  // standing.
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
  if (integer.empty()) integer = "0";
  return {integer, kept.substr(integerDigits)};
}

bool AllZero(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

std::string Grouped(const std::string& integer) {
  std::string out;
  const std::size_t n = integer.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes where the number of digits still to come is a multiple of three: "1234567" gets
    // one before the 2 and one before the 5.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(integer[i]);
  }
  return out;
}

std::string FixedText(double value, int decimals, bool grouped) {
  // NaN and the infinities have no digits, so they must be answered before Exact.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const Decimal exact = Exact(value);
  const auto [integer, fraction] = RoundedParts(exact, decimals);
  // A value that rounds to zero is written without a sign.
  std::string out = exact.negative && !(AllZero(integer) && AllZero(fraction)) ? "-" : "";
  out += grouped ? Grouped(integer) : integer;
  if (decimals > 0) out += "." + fraction;
  return out;
}

std::string ScientificText(double value, int decimals, bool upper) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const Decimal d = Exact(value);
  const std::size_t first = d.digits.find_first_not_of('0');
  int exponent = 0;
  std::string mantissa;
  // Zero has no leading nonzero digit to scale by: its mantissa is all zeros and its exponent
  // stays 0.
  if (first == std::string::npos) {
    mantissa = std::string(static_cast<std::size_t>(decimals) + 1, '0');
  } else {
    // Distance of the first nonzero digit from the units place: 1234.5 gives 4 - 0 - 1 = 3, and
    // 0.00125, with digits "000125", gives 1 - 3 - 1 = -3.
    exponent = d.pointAt - static_cast<int>(first) - 1;
    Decimal shifted;
    shifted.digits = d.digits.substr(first);
    shifted.pointAt = 1;
    auto [integer, fraction] = RoundedParts(shifted, decimals);
    if (integer.size() > 1) {  // 9.99 rounded up to 10.0
      // With one decimal, 9.99 comes back as "10" and "0". The exponent rises by one, the surplus
      // integer digit moves to the fraction, which is trimmed to "0", and the mantissa reads 1.0.
      ++exponent;
      fraction = integer.substr(1) + fraction;
      fraction.resize(static_cast<std::size_t>(decimals));
      integer = integer.substr(0, 1);
    }
    mantissa = integer + fraction;
  }
  std::string out = d.negative && first != std::string::npos ? "-" : "";
  out += mantissa.substr(0, 1);
  if (decimals > 0) out += "." + mantissa.substr(1);
  const std::string exponentDigits = std::to_string(std::abs(exponent));
  out += upper ? "E" : "e";
  out += exponent < 0 ? "-" : "+";
  // The exponent is padded to at least three digits, so 3 is written as "+003".
  out += std::string(exponentDigits.size() < 3 ? 3 - exponentDigits.size() : 0, '0') + exponentDigits;
  return out;
}

// The letter and precision of a standard format ("F2" -> 'F', 2); precision -1 when absent.
struct FormatSpec {
  char letter = 'G';
  int precision = -1;
};

FormatSpec ParseSpec(std::string_view format) {
  FormatSpec parsed;
  // An empty format means G without a precision.
  if (format.empty()) return parsed;
  parsed.letter = format.front();
  const std::string_view digits = format.substr(1);
  if (!digits.empty()) {
    int precision = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), precision);
    // The digits must be used up entirely, so "F2x" is refused, as are a precision that overflows
    // int and one above 99.
    if (ec != std::errc{} || ptr != digits.data() + digits.size() || precision > 99)
      throw FormatError("format \"" + std::string(format) + "\" is not a standard numeric format");
    parsed.precision = precision;
  }
  return parsed;
}

[[noreturn]] void UnknownFormat(std::string_view format, std::string_view kind) {
  throw FormatError("format \"" + std::string(format) + "\" is not known for " + std::string(kind));
}

std::string FormatInteger(std::int64_t value, std::string_view format) {
  const FormatSpec parsed = ParseSpec(format);
  // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so one switch serves both;
  // parsed.letter keeps the original case for X and E.
  const char upper = static_cast<char>(parsed.letter & ~0x20);
  switch (upper) {
    case 'G':
      return std::to_string(value);
    case 'D': {
      // Negating as unsigned also works for the smallest int64, whose magnitude does not fit in
      // the signed type. The sign is added after the zeros, so -5 with D3 gives "-005".
      std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
      if (parsed.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(parsed.precision) - digits.size(), '0');
      return (value < 0 ? "-" : "") + digits;
    }
    case 'X': {
      // A 64-bit value needs at most 16 hexadecimal digits. to_chars writes them in lower case, so
      // only "X" needs the conversion below.
      std::array<char, 17> buffer{};
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::uint64_t>(value), 16);
      std::string digits(buffer.data(), result.ptr);
      if (parsed.letter == 'X')
        for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (parsed.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(parsed.precision) - digits.size(), '0');
      return digits;
    }
    case 'F':
    case 'N':
    case 'E':
    case 'P':
      // The Double kind sends FormatValue to FormatFloating, so this call does not come back here.
      return CompositeFormat::FormatValue(core::Value(static_cast<double>(value)), format);
    default:
      UnknownFormat(format, "an integer");
  }
}

std::string FormatFloating(double value, std::string_view format, bool single) {
  const FormatSpec parsed = ParseSpec(format);
  const char upper = static_cast<char>(parsed.letter & ~0x20);
  switch (upper) {
    case 'G':
      // A float is narrowed back before ToString, so the text is made from the float and not from
      // its widened double.
      if (parsed.precision < 0) return single ? core::Value(static_cast<float>(value)).ToString() : core::Value(value).ToString();
      // UnknownFormat does not return, so G with a precision cannot run on into the F case.
      UnknownFormat(format, "a floating-point number");
    case 'F':
      return FixedText(value, parsed.precision < 0 ? 2 : parsed.precision, false);
    case 'N':
      return FixedText(value, parsed.precision < 0 ? 2 : parsed.precision, true);
    case 'P':
      // Scaling comes before rounding: 0.125 with P0 becomes 12.5 and then "13 %".
      return FixedText(value * 100, parsed.precision < 0 ? 2 : parsed.precision, true) + " %";
    case 'E':
      return ScientificText(value, parsed.precision < 0 ? 6 : parsed.precision, parsed.letter == 'E');
    default:
      UnknownFormat(format, "a floating-point number");
  }
}

std::string Pad(std::string text, int alignment) {
  // Columns are counted in code points, so a non-ASCII text pads like an ASCII one.
  std::size_t width = 0;
  // UTF-8 continuation bytes have 10 as their top bits and are skipped, so a two-byte letter
  // counts as one column.
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  const std::size_t wanted = static_cast<std::size_t>(std::abs(alignment));
  if (width >= wanted) return text;
  const std::string fill(wanted - width, ' ');
  return alignment > 0 ? fill + text : text + fill;
}

int ParseNumber(std::string_view text, std::string_view what) {
  std::size_t start = text.find_first_not_of(' ');
  std::size_t end = text.find_last_not_of(' ');
  if (start == std::string_view::npos) throw FormatError(std::string(what) + " is empty");
  text = text.substr(start, end - start + 1);
  int number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Text left after the digits and a value too large for int both throw. A leading minus is
  // accepted, which left-aligned items such as "{0,-8}" need.
  if (ec != std::errc{} || ptr != text.data() + text.size())
    throw FormatError(std::string(what) + " \"" + std::string(text) + "\" is not a number");
  return number;
}

}  // namespace

std::string CompositeFormat::FormatValue(const core::Value& value, std::string_view format) {
  switch (value.kind()) {
    case core::Value::Kind::Int32:
      return FormatInteger(*value.TryGet<std::int32_t>(), format);
    case core::Value::Kind::Int64:
      return FormatInteger(*value.TryGet<std::int64_t>(), format);
    case core::Value::Kind::Float:
      return FormatFloating(*value.TryGet<float>(), format, true);
    case core::Value::Kind::Double:
      return FormatFloating(*value.TryGet<double>(), format, false);
    case core::Value::Kind::Enum:
      // D gives an enum's number; any other format is ignored and gives its ToString text.
      if (!format.empty() && (format.front() == 'D' || format.front() == 'd'))
        return FormatInteger(value.TryGet<core::EnumValue>()->number, format);
      return value.ToString();
    default:
      return value.ToString();  // texts, bools, null, lists: their text form, the format unused
  }
}

std::string CompositeFormat::Fixed(double value, int decimals) { return FixedText(value, decimals, false); }

std::string CompositeFormat::Format(std::string_view pattern, const std::vector<core::Value>& args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // Reached only outside an item, since an item's own closing brace is consumed with it. "{{0}}"
    // therefore comes out as the literal "{0}".
    if (c == '}') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      throw FormatError("unmatched \"}\" at " + std::to_string(i));
    }
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    // The first "}" ends the item, so a format cannot contain one; in "{0}}}" the remaining pair
    // becomes a literal brace.
    const std::size_t close = pattern.find('}', i + 1);
    if (close == std::string_view::npos) throw FormatError("unmatched \"{\" at " + std::to_string(i));
    const std::string_view item = pattern.substr(i + 1, close - i - 1);
    if (item.find('{') != std::string_view::npos) throw FormatError("\"{\" inside a format item at " + std::to_string(i));
    // The colon is looked for first, so a comma after it belongs to the format. "{0,8:F2}" splits
    // into head "0,8" and format "F2"; 3.14159 becomes "3.14" with four spaces before it.
    const std::size_t colon = item.find(':');
    const std::string_view head = item.substr(0, colon);
    const std::string_view format = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
    const std::size_t comma = head.find(',');
    const int index = ParseNumber(head.substr(0, comma), "format item index");
    const int alignment = comma == std::string_view::npos ? 0 : ParseNumber(head.substr(comma + 1), "alignment");
    // The negative test must come first, because the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= args.size())
      throw FormatError("format item {" + std::to_string(index) + "} has no argument (" +
                        std::to_string(args.size()) + " given)");
    out += Pad(FormatValue(args[static_cast<std::size_t>(index)], format), alignment);
    i = close + 1;
  }
  return out;
}
