#include "platform/json/PullReader.h"

#include <array>
#include <cstring>

#include "platform/core/Utf8.h"

namespace json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes a string may hold as they are (printable ASCII but the quote and the backslash): a
// table, since long documents are mostly strings and each of their bytes is looked at.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> table{};
  // Control bytes, the quote, the backslash and bytes from 0x80 up stay false, so the fast loop in
  // ScanString stops there and the code after it decides.
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}();
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first byte at or after `at` that a string cannot hold as it is (a quote, a backslash, a
// control character, a byte of a multi-byte sequence), or the text's end. While none of them is
// such a byte, eight bytes are tested at once: each test below is exact about whether any byte of
// the word is of its kind, so a word that passes them all is plain.
std::size_t SkipPlainBytes(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\');
    const std::uint64_t zeroQuote = (quote - kOnes) & ~quote, zeroBackslash = (backslash - kOnes) & ~backslash;
    const std::uint64_t control = (word - kOnes * 0x20) & ~word;  // a byte below 0x20
    if ((zeroQuote | zeroBackslash | control | word) & kHighs) break;  // `word`: a byte of 0x80 or more
    at += 8;
  }
  while (at < text.size() && kPlainStringBytes[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// [SECTION] Values

PullReader::Kind PullReader::Peek() {
  // Judges by the first byte only and consumes nothing but white space: "tru" counts as Bool here
  // and fails when it is read.
  switch (Next()) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
    case 'f':
      return Kind::Bool;
    case 'n':
      return Kind::Null;
    default:
      if (_at < _text.size() && (_text[_at] == '-' || IsDigit(_text[_at]))) return Kind::Number;
      Fail("no value starts here");
  }
}

void PullReader::BeginObject() {
  Expect('{', "an object");
  Enter('}');
}

bool PullReader::NextKey(std::string_view& key) {
  if (_open.empty() || _open.back() != '}') Fail("a key read outside an object");
  if (!MoreMembers('}')) return false;
  if (Next() != '"') Fail("expected a key");
  // A key with escapes is a view of `_scratch`, which the next string with escapes overwrites, so
  // the caller must use or copy it before reading on.
  key = ScanString();
  Expect(':', "':' after a key");
  return true;
}

void PullReader::BeginArray() {
  Expect('[', "an array");
  Enter(']');
}

bool PullReader::NextElement() {
  if (_open.empty() || _open.back() != ']') Fail("an element read outside an array");
  return MoreMembers(']');
}

std::string_view PullReader::ReadString() {
  if (Next() != '"') Fail("expected a string");
  return ScanString();
}

std::uint64_t PullReader::ReadUnsigned() {
  if (!IsDigit(Next())) Fail("expected a whole number of 0 or more");
  std::uint64_t value = 0;
  // A leading zero is the whole number. Of "012" the 0 is returned, and the "12" left behind fails
  // at the next check for a comma, a closing bracket or the end.
  if (_text[_at] == '0') {
    ++_at;
  } else {
    while (_at < _text.size() && IsDigit(_text[_at])) {
      const auto digit = static_cast<std::uint64_t>(_text[_at] - '0');
      // Tested before multiplying, so `value` cannot wrap. At 1844674407370955161 a next digit of
      // 5 still fits and gives 2^64-1, while a 6 fails.
      if (value > (UINT64_MAX - digit) / 10) Fail("a whole number above 2^64-1");
      value = value * 10 + digit;
      ++_at;
    }
  }
  if (_at < _text.size() && (_text[_at] == '.' || _text[_at] == 'e' || _text[_at] == 'E'))
    Fail("expected a whole number of 0 or more");
  return value;
}

bool PullReader::ReadBool() {
  const char c = Next();
  if (c == 't') {
    ScanLiteral("true");
    return true;
  }
  if (c == 'f') {
    ScanLiteral("false");
    return false;
  }
  Fail("expected true or false");
}

void PullReader::Skip() {
  // Peek has moved `_at` to the first byte of the value, which the Scan methods rely on. Skipped
  // values are still checked for syntax, and the depth limit in Enter bounds the recursion.
  switch (Peek()) {
    case Kind::Object:
      BeginObject();
      for (std::string_view key; NextKey(key);) Skip();
      return;
    case Kind::Array:
      BeginArray();
      while (NextElement()) Skip();
      return;
    case Kind::String:
      ScanString();
      return;
    case Kind::Number:
      ScanNumber();
      return;
    case Kind::Bool:
      ReadBool();
      return;
    case Kind::Null:
      ScanLiteral("null");
      return;
  }
}

void PullReader::Finish() {
  if (!_open.empty()) Fail("an object or array left open");
  SkipSpace();
  if (_at != _text.size()) Fail("text after the value");
}

// [SECTION] Reading a long array on two threads

PullReader PullReader::At(std::size_t offset) const {
  PullReader reader(_text);
  reader._at = offset;
  reader._open = _open;
  reader._first = _first;
  if (!reader._first.empty()) reader._first.back() = false;
  return reader;
}

void PullReader::TakeOver(const PullReader& other) {
  _at = other._at;
  _open = other._open;
  _first = other._first;
}

// [SECTION] Scanning

void PullReader::Fail(const char* what) const {
  throw ReadError(std::string("JSON: ") + what + " at byte " + std::to_string(_at));
}

void PullReader::SkipSpace() {
  while (_at < _text.size() && IsSpace(_text[_at])) ++_at;
}

char PullReader::Next() {
  if (_at < _text.size() && !IsSpace(_text[_at])) return _text[_at];  // text without white space
  SkipSpace();
  return _at < _text.size() ? _text[_at] : '\0';
}

void PullReader::Expect(char c, const char* what) {
  if (Next() != c || _at >= _text.size()) Fail((std::string("expected ") + what).c_str());
  ++_at;
}

// Moves to the next member or closes the container. For "[1,2]" the first call consumes nothing,
// the second takes the comma, and the third takes the bracket, pops both stacks and returns false.
// In "[1,]" the comma is accepted and the read of the missing value fails. Both stacks must be
// non-empty, which NextKey and NextElement check first.
bool PullReader::MoreMembers(char end) {
  const char c = Next();
  if (_at < _text.size() && c == end) {
    ++_at;
    _open.pop_back();
    _first.pop_back();
    return false;
  }
  if (_first.back()) {
    _first.back() = false;
    return true;
  }
  if (_at >= _text.size() || c != ',') Fail(end == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
  ++_at;
  return true;
}

void PullReader::Enter(char end) {
  if (_open.size() >= kMaxDepth) Fail("objects and arrays nested too deeply");
  _open.push_back(end);
  _first.push_back(true);
}

std::string_view PullReader::ScanString() {
  ++_at;  // the opening quote
  const std::size_t start = _at;
  bool escaped = false;
  while (true) {
    if (!escaped) _at = SkipPlainBytes(_text, _at);
    if (_at >= _text.size()) Fail("a string without its closing quote");
    const auto c = static_cast<unsigned char>(_text[_at]);
    if (c == '"') break;
    if (c < 0x20) Fail("a control character inside a string");
    if (c >= 0x80) {
      const std::size_t length = core::Utf8SequenceLength(_text, _at);
      if (length == 0) Fail("invalid UTF-8 inside a string");
      if (escaped) _scratch.append(_text.substr(_at, length));
      _at += length;
      continue;
    }
    if (c != '\\') {
      if (escaped) _scratch += static_cast<char>(c);
      ++_at;
      continue;
    }
    if (!escaped) {
      _scratch.assign(_text.substr(start, _at - start));
      escaped = true;
    }
    if (_at + 1 >= _text.size()) Fail("a string without its closing quote");
    const char kind = _text[_at + 1];
    _at += 2;
    switch (kind) {
      case '"': _scratch += '"'; break;
      case '\\': _scratch += '\\'; break;
      case '/': _scratch += '/'; break;
      case 'b': _scratch += '\b'; break;
      case 'f': _scratch += '\f'; break;
      case 'n': _scratch += '\n'; break;
      case 'r': _scratch += '\r'; break;
      case 't': _scratch += '\t'; break;
      case 'u': {
        const auto unit = [this]() -> std::uint32_t {
          if (_at + 4 > _text.size()) Fail("a short \\u escape");
          std::uint32_t value = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(_text[_at++]);
            if (digit < 0) Fail("a \\u escape that is not hexadecimal");
            value = value * 16 + static_cast<std::uint32_t>(digit);
          }
          return value;
        };
        std::uint32_t code = unit();
        if (code >= 0xDC00 && code <= 0xDFFF) Fail("a lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (_at + 2 > _text.size() || _text[_at] != '\\' || _text[_at + 1] != 'u') Fail("a lone high surrogate");
          _at += 2;
          const std::uint32_t low = unit();
          if (low < 0xDC00 || low > 0xDFFF) Fail("a lone high surrogate");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        core::AppendUtf8(_scratch, code);
        break;
      }
      default:
        Fail("an unknown escape inside a string");
    }
  }
  const std::string_view plain = _text.substr(start, _at - start);
  ++_at;  // the closing quote
  return escaped ? std::string_view(_scratch) : plain;
}

// Checks the form of a number without computing it. A lone "-", "1." and "1e" fail for lack of
// digits, and a leading zero ends the integer part.
void PullReader::ScanNumber() {
  const auto digits = [this] {
    const std::size_t start = _at;
    while (_at < _text.size() && IsDigit(_text[_at])) ++_at;
    if (_at == start) Fail("a number without digits");
  };
  if (_text[_at] == '-') ++_at;
  if (_at < _text.size() && _text[_at] == '0')
    ++_at;
  else
    digits();
  if (_at < _text.size() && _text[_at] == '.') {
    ++_at;
    digits();
  }
  if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
    ++_at;
    if (_at < _text.size() && (_text[_at] == '+' || _text[_at] == '-')) ++_at;
    digits();
  }
}

void PullReader::ScanLiteral(std::string_view word) {
  // Only the length of the word is compared; in "trueish" the rest is left for the next structural
  // check to refuse.
  if (_text.substr(_at, word.size()) != word) Fail("a malformed true, false or null");
  _at += word.size();
}

}  // namespace json
