#include "platform/json/Record.h"

#include <charconv>
#include <cmath>

namespace json {
namespace detail {
namespace {

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxKeyInMessage = 64;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view WithoutPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

// Parses the whole of `text` as a number of type T; nothing else may follow.
template <class T>
bool ParseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && ptr == end;
}

}  // namespace

std::string Path::Render() const {
  if (parent == nullptr) return "the document";
  std::string text;
  for (const Path* p = this; p->parent != nullptr; p = p->parent) {
    std::string step;
    if (p->index != kNoIndex) {
      step = "[" + std::to_string(p->index) + "]";
    } else {
      std::string key(p->key.substr(0, kMaxKeyInMessage));
      if (p->key.size() > kMaxKeyInMessage) key += "...";
      step = (p->parent->parent != nullptr ? "." : "") + key;
    }
    text.insert(0, step);
  }
  return text;
}

std::string Mismatch(const Path& path, std::string_view expected, const Document& found) {
  return "JSON " + path.Render() + ": expected " + std::string(expected) + ", found " + found.type_name();
}

void Fail(const Path& path, std::string_view expected, const Document& found) {
  throw ReadError(Mismatch(path, expected, found));
}

bool IsObject(const Document& value) { return value.is_object(); }

bool ReadBool(const Document& value, const Path& path) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (EqualsIgnoringCase(text, "true")) return true;
    if (EqualsIgnoringCase(text, "false")) return false;
  } else if (value.is_number_integer() && (value == 0 || value == 1)) {
    // 0 and 1 stand for false and true without loss; other numbers would lose their value.
    return value == 1;
  }
  Fail(path, "a boolean", value);
}

std::int64_t ReadInteger(const Document& value, const Path& path, std::int64_t min,
                         std::uint64_t max) {
  bool negative = false;
  std::uint64_t magnitude = 0;  // of a non-negative number
  std::int64_t signedValue = 0;  // of a negative number
  bool ok = false;
  if (value.is_number_unsigned()) {
    magnitude = value.get<std::uint64_t>();
    ok = true;
  } else if (value.is_number_integer()) {
    signedValue = value.get<std::int64_t>();
    negative = signedValue < 0;
    magnitude = negative ? 0 : static_cast<std::uint64_t>(signedValue);
    ok = true;
  } else if (value.is_number_float()) {
    // A float is taken only when it is a whole number within range: 3.0, not 3.5.
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 18446744073709551616.0) {
      negative = d < 0;
      if (negative)
        signedValue = static_cast<std::int64_t>(d);
      else
        magnitude = static_cast<std::uint64_t>(d);
      ok = true;
    }
  } else if (value.is_string()) {
    const std::string_view text = WithoutPlus(value.get_ref<const std::string&>());
    if (!text.empty() && text.front() == '-') {
      ok = ParseWhole(text, signedValue);
      negative = true;
    } else {
      ok = ParseWhole(text, magnitude);
    }
  }
  if (ok) {
    if (negative && signedValue >= min) return signedValue;
    if (!negative && magnitude <= max) return static_cast<std::int64_t>(magnitude);
    Fail(path, "an integer within the field's range", value);
  }
  Fail(path, "an integer", value);
}

double ReadDouble(const Document& value, const Path& path) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    double d = 0;
    if (ParseWhole(WithoutPlus(value.get_ref<const std::string&>()), d)) return d;
  }
  Fail(path, "a number", value);
}

std::string ReadText(const Document& value, const Path& path) {
  if (value.is_string()) return value.get<std::string>();
  // A number or boolean keeps its exact JSON text: 8084 gives "8084", true gives "true".
  if (value.is_number() || value.is_boolean()) return value.dump();
  Fail(path, "a text", value);
}

std::size_t MatchKey(std::string_view key, const std::string_view* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (names[i] == key) return i;
  for (std::size_t i = 0; i < count; ++i)
    if (EqualsIgnoringCase(names[i], key)) return i;
  return count;
}

}  // namespace detail

core::Result<Document> ParseDocument(std::string_view text) {
  try {
    return Document::parse(text.begin(), text.end());
  } catch (const Document::parse_error& error) {
    // The parser's own message quotes the text near the fault; answers may carry secrets, so
    // only the position is reported.
    return core::Error("not valid JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const Document::out_of_range&) {
    // A number too large for any JSON number type (1e999999) is refused the same way.
    return core::Error("not valid JSON (a number out of range)");
  }
}

std::string Dump(const Document& document) {
  return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}

}  // namespace json
