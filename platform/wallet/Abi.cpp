/*
 * Turns a signature text and JSON parameters into the bytes of a contract call. Parser walks the
 * signature once with a single cursor and builds a tree of Type values; EncodeValue and
 * EncodeSequence then call each other down that tree and the JSON side by side. IsDynamic and
 * HeadSize decide the layout: a static value stands in the head itself, a dynamic one leaves an
 * offset there and goes to the tail. The canonical text, rebuilt from the tree and not copied from
 * the input, is what the selector hashes. Array shapes and item counts are checked before
 * EncodeSequence indexes the JSON, and bad input leaves as an InvalidInput exception.
 */
#include "platform/wallet/Abi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace wallet::abi {

namespace {

// [SECTION] Reading types and signatures

constexpr int kMaxNesting = 32;                        // tuples and arrays inside each other
constexpr std::size_t kMaxStaticSize = std::size_t{1} << 24;  // bytes of one static type's encoding

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// A decimal without sign or leading zeros, within `max`; nullopt otherwise.
std::optional<std::size_t> SmallDecimal(std::string_view digits, std::size_t max) {
  // A leading zero is refused so that a size has one spelling: "uint8" is read, "uint08" is not. A
  // lone "0" passes here, and the callers rule it out where zero makes no sense.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is not a digit, so comparing `end` with the end
  // of the text is what refuses "8x". It also reports a number too large for size_t.
  if (error != std::errc() || end != digits.data() + digits.size() || value > max) return std::nullopt;
  return value;
}

// Gives nullopt for a name that is no elementary type, without raising. ParseType uses that to
// report an unknown type, and SkipParameterWords to tell a parameter name from a type after a
// missing comma.
std::optional<Type> ElementaryType(std::string_view name) {
  Type type;
  auto sized = [&](std::string_view prefix, Type::Kind kind, std::size_t defaultSize) -> std::optional<Type> {
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    type.kind = kind;
    if (digits.empty()) {
      // A default of 0 marks a prefix that needs its digits; "uint" alone becomes uint256.
      if (defaultSize == 0) return std::nullopt;
      type.size = defaultSize;
      return type;
    }
    const auto n = SmallDecimal(digits, 256);
    if (!n) return std::nullopt;
    // With the limit of 256 above, integers get 8, 16 and so on to 256: "uint12" fails the
    // multiple of 8 and "uint264" the limit. "bytes33" fails the range of 1 to 32.
    const bool valid = kind == Type::Kind::FixedBytes ? (*n >= 1 && *n <= 32) : (*n >= 8 && *n % 8 == 0);
    if (!valid) return std::nullopt;
    type.size = *n;
    return type;
  };
  if (name == "address") return Type{Type::Kind::Address, 160, {}};
  if (name == "bool") return Type{Type::Kind::Bool, 8, {}};
  if (name == "string") return Type{Type::Kind::String, 0, {}};
  // Plain "bytes" is the dynamic type and must be matched before the sized form below, which would
  // refuse it for having no digits.
  if (name == "bytes") return Type{Type::Kind::Bytes, 0, {}};
  if (auto t = sized("uint", Type::Kind::Uint, 256)) return t;
  if (auto t = sized("int", Type::Kind::Int, 256)) return t;
  if (auto t = sized("bytes", Type::Kind::FixedBytes, 0)) return t;
  return std::nullopt;
}

// A recursive-descent reader over one text. It keeps only a view, so the text must outlive the
// parser. Fail reports the cursor's place, which is why several methods set `_pos` back to the
// start of a word before they call it.
class Parser {
 public:
  explicit Parser(std::string_view text) : _text(text) {}

  Type ParseType(int depth) {
    // Bounds the recursion, so a text of thousands of "(" ends in an error and not in an exhausted
    // stack. `depth` is a copy, so what one parameter adds does not count against the next.
    if (depth > kMaxNesting) Fail("types nested too deeply");
    SkipSpace();
    Type type;
    if (Peek() == '(') {
      type = Type{Type::Kind::Tuple, 0, ParseList(depth + 1)};
    } else {
      const std::size_t start = _pos;
      const std::string_view name = Identifier();
      if (name.empty()) Fail("a type is missing");
      // "tuple" counts only with "(" right behind it; otherwise it falls through and is reported
      // as an unknown type name.
      if (name == "tuple" && Peek() == '(') {
        type = Type{Type::Kind::Tuple, 0, ParseList(depth + 1)};
      } else if (auto elementary = ElementaryType(name)) {
        type = *elementary;
      } else {
        _pos = start;
        Fail("unknown type name \"" + std::string(name) + "\"");
      }
    }
    // Each suffix wraps the type read so far, so the leftmost is the innermost: "uint8[2][]"
    // becomes a dynamic array whose items are uint8[2]. A suffix must follow without a space.
    while (Peek() == '[') {
      ++_pos;
      const std::size_t start = _pos;
      while (_pos < _text.size() && _text[_pos] != ']') ++_pos;
      if (_pos >= _text.size()) Fail("an array type is missing its ']'");
      const std::string_view digits = _text.substr(start, _pos - start);
      ++_pos;
      if (++depth > kMaxNesting) Fail("types nested too deeply");
      if (digits.empty()) {
        type = Type{Type::Kind::Array, 0, {std::move(type)}};
      } else {
        const auto length = SmallDecimal(digits, kMaxStaticSize);
        // A length of zero is refused, which also keeps the division by `size` in HeadSize valid
        // for parsed types.
        if (!length || *length == 0) Fail("bad array length \"" + std::string(digits) + "\"");
        type = Type{Type::Kind::FixedArray, *length, {std::move(type)}};
      }
      // Checked after each suffix, before the next one multiplies the size again. uint256[524288]
      // takes 32 * 524288 = 2^24 bytes and just passes; one item more is refused.
      CheckStaticSize(type);
    }
    if (type.kind == Type::Kind::Tuple) CheckStaticSize(type);
    return type;
  }

  // "(" [param {"," param}] ")", where a param is a type with up to two words after it (a data
  // location and a name), which do not count.
  std::vector<Type> ParseList(int depth) {
    SkipSpace();
    Expect('(');
    std::vector<Type> types;
    SkipSpace();
    if (Peek() == ')') {
      ++_pos;
      return types;
    }
    for (;;) {
      // After a comma a type must follow, so "(bool,)" fails here with a missing type. Only "()"
      // gives an empty list.
      types.push_back(ParseType(depth));
      SkipParameterWords();
      SkipSpace();
      if (Peek() == ',') {
        ++_pos;
        continue;
      }
      Expect(')');
      return types;
    }
  }

  // What may follow a parameter's type: a data location (or "payable"), then a name. A type
  // name there is a missing comma ("f(address uint256)" is not "f(address)"), and after a name
  // only ',' or ')' may come, which the caller checks.
  void SkipParameterWords() {
    for (int words = 0; words < 2; ++words) {
      SkipSpace();
      const std::size_t start = _pos;
      const std::string_view word = Identifier();
      if (word.empty()) return;
      if (ElementaryType(word) || word == "tuple") {
        _pos = start;
        Fail("\"" + std::string(word) + "\" is a type, not a parameter name (a ',' missing?)");
      }
      if (word[0] >= '0' && word[0] <= '9') {
        _pos = start;
        Fail("a parameter name cannot start with a digit");
      }
      // Only a location word lets the loop look for a second word, as in "bytes memory data". Any
      // other word is the name and ends the search, so in "address to from" the word "from" is
      // left for ParseList, which then misses its ')'.
      if (word != "memory" && word != "calldata" && word != "storage" && word != "payable") return;
    }
  }

  // Reads to the end of the text by itself, so its caller needs no ExpectEnd.
  Function ParseFunction() {
    SkipSpace();
    std::size_t start = _pos;
    std::string_view name = Identifier();
    if (name == "function") {
      // "function" is a keyword only when white space follows. In "function(uint256)" it is taken
      // as the name of the function.
      const bool spaced = _pos < _text.size() && std::isspace(static_cast<unsigned char>(_text[_pos]));
      if (spaced) {
        SkipSpace();
        start = _pos;
        name = Identifier();
      }
    }
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
      _pos = start;
      Fail("a function name is missing");
    }
    Function function{std::string(name), ParseList(1)};
    // What may follow the parameters: modifiers and a returns clause, read only to be checked.
    for (;;) {
      SkipSpace();
      if (AtEnd()) return function;
      const std::size_t wordStart = _pos;
      const std::string_view word = Identifier();
      if (word == "returns") {
        // The returned types are read and dropped. They do not reach the selector, but an unknown
        // type among them still refuses the whole signature.
        ParseList(1);
      } else if (word != "external" && word != "public" && word != "payable" && word != "nonpayable" &&
                 word != "view" && word != "pure") {
        _pos = wordStart;
        Fail("unexpected text after the parameters");
      }
    }
  }

  void ExpectEnd() {
    SkipSpace();
    if (!AtEnd()) Fail("unexpected text after the type");
  }

 private:
  // Quotes at most 200 characters of the text; the position counts from 0.
  [[noreturn]] void Fail(const std::string& what) const {
    throw InvalidInput("bad signature \"" + std::string(_text.substr(0, 200)) + "\": " + what + " at position " +
                       std::to_string(_pos));
  }
  void CheckStaticSize(const Type& type) const {
    // Dynamic types are exempt, since their encoding grows with the values given and not with the
    // type alone.
    if (!type.IsDynamic() && type.HeadSize() > kMaxStaticSize) Fail("type too large");
  }
  bool AtEnd() const { return _pos >= _text.size(); }
  // The '\0' at the end matches none of the characters the parser looks for, so callers can
  // compare without testing for the end first.
  char Peek() const { return AtEnd() ? '\0' : _text[_pos]; }
  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(_text[_pos]))) ++_pos;
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++_pos;
  }
  std::string_view Identifier() {
    const std::size_t start = _pos;
    while (!AtEnd() && IsIdentifierChar(_text[_pos])) ++_pos;
    return _text.substr(start, _pos - start);
  }

  std::string_view _text;
  std::size_t _pos = 0;
};

// [SECTION] Encoding values

Word WordOf(std::uint64_t value) {
  Word word{};
  // Fills the word from its last byte: 1000 (0x3e8) puts 0xe8 in word[31] and 0x03 in word[30].
  for (int i = 0; i < 8; ++i) word[31 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  return word;
}

void Append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void AppendPadded(Bytes& out, std::span<const std::uint8_t> bytes) {
  Append(out, bytes);
  // Zeros go after the data up to the next multiple of 32: 5 bytes get 27, while 0 or 32 bytes get
  // none thanks to the outer % 32. `out` must end on a word boundary before the call, as the
  // padding is worked out from `bytes` alone.
  out.resize(out.size() + (32 - bytes.size() % 32) % 32, 0);
}

// The number of bits up to the highest one set, 0 for zero. For 256 the first non-zero byte is
// value[30] = 1, which gives 1 * 8 + 1 = 9.
std::size_t BitLength(const Word& value) {
  for (std::size_t i = 0; i < value.size(); ++i)
    if (value[i] != 0) {
      std::size_t bits = 8;
      while (!(value[i] & 0x80u >> (8 - bits))) --bits;
      return (value.size() - 1 - i) * 8 + bits;
    }
  return 0;
}

bool IsPowerOfTwo(const Word& value, std::size_t exponent) {
  Word power{};
  power[31 - exponent / 8] = static_cast<std::uint8_t>(1u << (exponent % 8));
  return value == power;
}

// Gives messages such as "parameter 2[1] (uint8): value 300 does not fit"; the path is built up on
// the way down by EncodeSequence's callers.
[[noreturn]] void Fail(const std::string& path, const Type& type, const std::string& what) {
  throw InvalidInput(path + " (" + type.Canonical() + "): " + what);
}

// Reads sign and magnitude apart, checks the magnitude against the type's width, and only then
// forms the two's complement. So JSON numbers and texts share the same range checks.
Word EncodeInteger(const Type& type, const nlohmann::json& value, const std::string& path) {
  bool negative = false;
  Word magnitude{};
  // is_number_integer is true for unsigned numbers as well, so this test comes first; values from
  // 2^63 up would not survive the int64 branch.
  if (value.is_number_unsigned()) {
    magnitude = WordOf(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    negative = v < 0;
    // Negates in unsigned arithmetic, because -v would overflow for the smallest int64.
    magnitude = WordOf(negative ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
  } else if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('-')) {
      negative = true;
      text.remove_prefix(1);
    }
    // ParseQuantity reads an empty text as 0, so "" and a lone "-" have to be refused here.
    if (text.empty()) Fail(path, type, "not an integer: \"" + value.get<std::string>() + "\"");
    auto quantity = ParseQuantity(text);
    if (!quantity) Fail(path, type, quantity.error());
    magnitude = *quantity;
  } else if (value.is_number_float()) {
    // 1000.0 lands here too, and so does an integer too large for 64 bits, which the JSON parser
    // keeps as a floating-point number with digits lost.
    Fail(path, type, "not an integer: " + value.dump() + " (write numbers above 2^53 as texts)");
  } else {
    Fail(path, type, "expected an integer, got " + std::string(value.type_name()));
  }
  const std::size_t bits = BitLength(magnitude);
  if (negative && bits == 0) negative = false;  // "-0"
  if (type.kind == Type::Kind::Uint) {
    if (negative) Fail(path, type, "negative value " + value.dump() + " for an unsigned type");
    if (bits > type.size) Fail(path, type, "value " + value.dump() + " does not fit");
    return magnitude;
  }
  // A signed type keeps one bit for the sign, and its lowest value is the one exception. For int8,
  // 127 has 7 bits and fits, 128 has 8 and does not, but -128 passes as exactly 2^7.
  const bool fits = bits < type.size || (negative && IsPowerOfTwo(magnitude, type.size - 1));
  if (!fits) Fail(path, type, "value " + value.dump() + " does not fit");
  if (negative) {  // two's complement over the whole word, which is the sign extension too
    unsigned carry = 1;
    for (std::size_t i = magnitude.size(); i-- > 0;) {
      // Inverts and adds one from the last byte up. For -128 the last byte 0x80 becomes 0x7f + 1 =
      // 0x80 and the carry ends, so the bytes before it become 0xff.
      const unsigned next = static_cast<std::uint8_t>(~magnitude[i]) + carry;
      magnitude[i] = static_cast<std::uint8_t>(next & 0xff);
      carry = next >> 8;
    }
  }
  return magnitude;
}

Bytes HexValueOf(const Type& type, const nlohmann::json& value, const std::string& path) {
  if (!value.is_string()) Fail(path, type, "expected a 0x hex text, got " + std::string(value.type_name()));
  // "0x" alone gives no bytes: a valid empty value for bytes, but a wrong length for bytesN.
  auto bytes = ParseHex(value.get_ref<const std::string&>());
  if (!bytes) Fail(path, type, bytes.error());
  return std::move(bytes).value();
}

Bytes EncodeValue(const Type& type, const nlohmann::json& value, const std::string& path);

// A sequence of values of the given types in the head/tail layout (the parameters, a tuple, or an
// array's items); `pathOf(i)` names item i in messages ("parameter 2", "parameter 2[1]").
template <class PathOf>
Bytes EncodeSequence(const std::vector<const Type*>& types, const nlohmann::json& values, PathOf pathOf) {
  // The head's full size must be known before the first item, since offsets count from the start
  // of this head. For (uint256,string) it is 64, so the string's offset word holds 64. The callers
  // have checked that `values` is an array with one entry per type.
  std::size_t headSize = 0;
  for (const Type* type : types) headSize += type->HeadSize();
  Bytes head, tail;
  head.reserve(headSize);
  for (std::size_t i = 0; i < types.size(); ++i) {
    Bytes encoded = EncodeValue(*types[i], values[i], pathOf(i));
    if (types[i]->IsDynamic()) {
      // The offset is taken before the item joins the tail, so it points at the item's first byte.
      Append(head, WordOf(headSize + tail.size()));
      Append(tail, encoded);
    } else {
      Append(head, encoded);
    }
  }
  Append(head, tail);
  return head;
}

Bytes EncodeValue(const Type& type, const nlohmann::json& value, const std::string& path) {
  Bytes out;
  switch (type.kind) {
    case Type::Kind::Address: {
      if (!value.is_string()) Fail(path, type, "expected an address text, got " + std::string(value.type_name()));
      const auto address = ParseAddress(value.get_ref<const std::string&>());
      if (!address) Fail(path, type, address.error());
      // An address is a number in the ABI, so its 20 bytes stand at the right end of the word,
      // behind 12 zeros. FixedBytes below is padded on the other side.
      out.resize(12, 0);
      Append(out, *address);
      return out;
    }
    case Type::Kind::Bool: {
      bool flag = false;
      if (value.is_boolean())
        flag = value.get<bool>();
      else if (value == "true" || value == "false")
        flag = value == "true";
      else
        Fail(path, type, "expected true or false, got " + value.dump());
      Append(out, WordOf(flag ? 1 : 0));
      return out;
    }
    case Type::Kind::Int:
    case Type::Kind::Uint:
      Append(out, EncodeInteger(type, value, path));
      return out;
    case Type::Kind::FixedBytes: {
      const Bytes bytes = HexValueOf(type, value, path);
      if (bytes.size() != type.size)
        Fail(path, type, "expected " + std::to_string(type.size) + " bytes, got " + std::to_string(bytes.size()));
      AppendPadded(out, bytes);
      return out;
    }
    case Type::Kind::Bytes:
    case Type::Kind::String: {
      Bytes bytes;
      if (type.kind == Type::Kind::Bytes) {
        bytes = HexValueOf(type, value, path);
      } else {
        if (!value.is_string()) Fail(path, type, "expected a text, got " + std::string(value.type_name()));
        const std::string& text = value.get_ref<const std::string&>();
        bytes.assign(text.begin(), text.end());
      }
      // The length word counts the bytes without padding. The string "abc" becomes a word holding
      // 3, then 61 62 63 and 29 zeros. For a string these are bytes, not characters.
      Append(out, WordOf(bytes.size()));
      AppendPadded(out, bytes);
      return out;
    }
    case Type::Kind::FixedArray:
    case Type::Kind::Array: {
      if (!value.is_array()) Fail(path, type, "expected a JSON array, got " + std::string(value.type_name()));
      if (type.kind == Type::Kind::FixedArray && value.size() != type.size)
        Fail(path, type, "expected " + std::to_string(type.size) + " items, got " + std::to_string(value.size()));
      // All items share the one element type, so the same pointer is repeated per value. An empty
      // T[] gives an empty list and encodes as its length word alone.
      const std::vector<const Type*> items(value.size(), &type.elements.front());
      // The length stands before the sequence, so offsets inside the array count from just after
      // this word. A fixed array has no such word, because its length is part of the type.
      if (type.kind == Type::Kind::Array) Append(out, WordOf(value.size()));
      Append(out, EncodeSequence(items, value, [&](std::size_t i) { return path + "[" + std::to_string(i) + "]"; }));
      return out;
    }
    case Type::Kind::Tuple: {
      if (!value.is_array()) Fail(path, type, "expected a JSON array of the components, got " + std::string(value.type_name()));
      if (value.size() != type.elements.size())
        Fail(path, type, "expected " + std::to_string(type.elements.size()) + " components, got " +
                             std::to_string(value.size()));
      std::vector<const Type*> components;
      for (const Type& component : type.elements) components.push_back(&component);
      return EncodeSequence(components, value, [&](std::size_t i) { return path + "." + std::to_string(i); });
    }
  }
  Fail(path, type, "unsupported type");
}

}  // namespace

// [SECTION] Types

std::string Type::Canonical() const {
  // The selector depends on this exact text: sizes are written out, no spaces, and a tuple shows
  // only its parentheses. "f(uint a, tuple(bool) b)" is hashed as "f(uint256,(bool))".
  switch (kind) {
    case Kind::Address: return "address";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int" + std::to_string(size);
    case Kind::Uint: return "uint" + std::to_string(size);
    case Kind::FixedBytes: return "bytes" + std::to_string(size);
    case Kind::Bytes: return "bytes";
    case Kind::String: return "string";
    case Kind::FixedArray: return elements.front().Canonical() + "[" + std::to_string(size) + "]";
    case Kind::Array: return elements.front().Canonical() + "[]";
    case Kind::Tuple: {
      std::string text = "(";
      for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? "," : "") + elements[i].Canonical();
      return text + ")";
    }
  }
  return {};
}

bool Type::IsDynamic() const {
  switch (kind) {
    case Kind::Bytes:
    case Kind::String:
    case Kind::Array: return true;
    // A fixed array or a tuple is dynamic only through what it holds: string[2] is, uint256[2] is
    // not, and an empty tuple is static.
    case Kind::FixedArray: return elements.front().IsDynamic();
    case Kind::Tuple: return std::any_of(elements.begin(), elements.end(), [](const Type& t) { return t.IsDynamic(); });
    default: return false;
  }
}

std::size_t Type::HeadSize() const {
  if (IsDynamic()) return 32;
  if (kind == Kind::FixedArray) {
    const std::size_t item = elements.front().HeadSize();
    // Saturates instead of wrapping, so a huge type is seen as huge.
    return item > std::numeric_limits<std::size_t>::max() / size ? std::numeric_limits<std::size_t>::max() : item * size;
  }
  if (kind == Kind::Tuple) {
    std::size_t total = 0;
    // The sum is held at one above kMaxStaticSize, which is enough for CheckStaticSize to refuse
    // the tuple.
    for (const Type& t : elements) total = std::min(total + t.HeadSize(), kMaxStaticSize + 1);
    return total;
  }
  return 32;
}

std::string Function::Canonical() const {
  std::string text = name + "(";
  for (std::size_t i = 0; i < inputs.size(); ++i) text += (i ? "," : "") + inputs[i].Canonical();
  return text + ")";
}

std::array<std::uint8_t, 4> Function::Selector() const {
  const Hash hash = Keccak256(Canonical());
  return {hash[0], hash[1], hash[2], hash[3]};
}

Type ParseType(std::string_view text) {
  Parser parser(text);
  Type type = parser.ParseType(0);
  parser.ExpectEnd();
  return type;
}

// The Function owns its strings and types, so it stays valid after the signature text is gone.
Function ParseFunction(std::string_view signature) { return Parser(signature).ParseFunction(); }

// [SECTION] Encoding

Bytes EncodeParameters(std::span<const Type> types, const nlohmann::json& values) {
  if (!values.is_array()) throw InvalidInput("parameters must be a JSON array, got " + std::string(values.type_name()));
  if (values.size() != types.size())
    throw InvalidInput("expected " + std::to_string(types.size()) + " parameters, got " + std::to_string(values.size()));
  // EncodeSequence takes pointers so that arrays can repeat one type without copying it; these
  // point into `types` and are used only during this call.
  std::vector<const Type*> pointers;
  for (const Type& type : types) pointers.push_back(&type);
  // The top level counts from 1 ("parameter 1"); items and components inside count from 0.
  return EncodeSequence(pointers, values, [](std::size_t i) { return "parameter " + std::to_string(i + 1); });
}

// The parameters are encoded on their own and then appended, so their offsets count from after the
// 4 selector bytes.
Bytes EncodeCall(const Function& function, const nlohmann::json& values) {
  const auto selector = function.Selector();
  Bytes out(selector.begin(), selector.end());
  Append(out, EncodeParameters(function.inputs, values));
  return out;
}

// The signature is read first, so when both texts are bad its error is the one raised.
std::string EncodeCallHex(std::string_view signature, std::string_view parametersJson) {
  const Function function = ParseFunction(signature);
  nlohmann::json values = nlohmann::json::array();
  // A blank text stands for no parameters, as a call such as "f()" needs; the JSON parser would
  // refuse it. With a function that takes parameters it ends in the count error.
  if (parametersJson.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    // With exceptions turned off, a malformed text comes back as a discarded value, which becomes
    // InvalidInput like the other input errors.
    values = nlohmann::json::parse(parametersJson, nullptr, false);
    if (values.is_discarded()) throw InvalidInput("parameters are not a JSON text");
  }
  return ToHex(EncodeCall(function, values));
}

}  // namespace wallet::abi
