/*
 * Converts between texts and the byte forms that the ABI encoder works on. The readers report bad
 * input as an error Result holding a shortened quote of the text, and do not throw for it
 * themselves. They share HexValue for single digits, and ToHex is the base of both ChecksumAddress
 * and ToQuantity. ParseAddress calls ChecksumAddress to recompute the spelling of a mixed-case
 * address and compare it with what was given.
 */
#include "platform/wallet/Encoding.h"

#include <algorithm>

namespace wallet {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Quoted for messages, cut so that a huge input does not make a huge message.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kMax = 80;
  if (text.size() <= kMax) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kMax)) + "...\"";
}

// value = value * factor + add over a big-endian word; false when it no longer fits 256 bits.
bool MultiplyAdd(Word& value, unsigned factor, unsigned add) {
  // Works from the last byte up, as in long multiplication. With factor 16 the largest step is 255
  // * 16 + 15 = 4095, so the carry stays small. A carry left after the first byte means overflow,
  // and `value` then holds only the low 256 bits.
  unsigned carry = add;
  for (std::size_t i = value.size(); i-- > 0;) {
    const unsigned next = value[i] * factor + carry;
    value[i] = static_cast<std::uint8_t>(next & 0xff);
    carry = next >> 8;
  }
  return carry == 0;
}

}  // namespace

std::string ToHex(std::span<const std::uint8_t> bytes) {
  std::string text = "0x";
  text.reserve(2 + 2 * bytes.size());
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xf]);
  }
  return text;
}

core::Result<Bytes> ParseHex(std::string_view text) {
  if (!HasHexPrefix(text)) return core::Error("not a 0x-prefixed hex text: " + Quoted(text));
  const std::string_view digits = text.substr(2);
  // Checked before the loop, which reads two digits per byte. "0x" alone passes and gives no
  // bytes.
  if (digits.size() % 2 != 0) return core::Error("odd number of hex digits: " + Quoted(text));
  Bytes bytes(digits.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return core::Error("not a hex digit in " + Quoted(text));
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

core::Result<Address> ParseAddress(std::string_view text) {
  std::string_view digits;
  if (text.starts_with("ronin:"))
    digits = text.substr(6);
  else if (HasHexPrefix(text))
    digits = text.substr(2);
  else
    return core::Error("invalid address " + Quoted(text) + ": it must start with 0x or ronin:");
  if (digits.size() != 40) return core::Error("invalid address " + Quoted(text) + ": it must have 40 hex digits");

  Address address;
  bool lower = false, upper = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return core::Error("invalid address " + Quoted(text) + ": not a hex digit");
    address[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  // Only letters show a case, so an address of digits alone, or with letters of one case, skips
  // the checksum test below.
  for (char c : digits) {
    lower = lower || (c >= 'a' && c <= 'f');
    upper = upper || (c >= 'A' && c <= 'F');
  }
  // Mixed case carries a checksum; a typo in such an address is caught here rather than on chain.
  if (lower && upper && ChecksumAddress(address).substr(2) != digits)
    return core::Error("invalid address " + Quoted(text) + ": wrong checksum (mixed case)");
  return address;
}

std::string ChecksumAddress(const Address& address) {
  std::string lowerHex = ToHex(address).substr(2);
  // The hash is taken over the 40 lower-case characters without "0x", not over the 20 address
  // bytes.
  const Hash hash = Keccak256(lowerHex);
  for (std::size_t i = 0; i < lowerHex.size(); ++i) {
    // Digit i goes with hash nibble i, the high half first: digit 5 uses the low half of hash[2].
    // A nibble of 8 or more makes a letter upper case.
    const int nibble = (i % 2 == 0) ? hash[i / 2] >> 4 : hash[i / 2] & 0xf;
    if (nibble >= 8 && lowerHex[i] >= 'a') lowerHex[i] = static_cast<char>(lowerHex[i] - 'a' + 'A');
  }
  return "0x" + lowerHex;
}

core::Result<Word> ParseQuantity(std::string_view text) {
  Word value{};
  // An empty text is zero, but "0x" without digits is refused just below.
  if (text.empty()) return value;
  const bool hex = HasHexPrefix(text);
  const std::string_view digits = hex ? text.substr(2) : text;
  if (digits.empty()) return core::Error("not a number: " + Quoted(text));
  for (char c : digits) {
    const int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return core::Error("not a non-negative integer: " + Quoted(text));
    // Each digit shifts the value by one place: "0x1f" goes from 0 to 1, then to 1 * 16 + 15 = 31.
    // Leading zeros do no harm.
    if (!MultiplyAdd(value, hex ? 16 : 10, static_cast<unsigned>(digit)))
      return core::Error("number does not fit 256 bits: " + Quoted(text));
  }
  return value;
}

std::string ToQuantity(const Word& value) {
  std::string text = ToHex(value).substr(2);
  // Zero has no other digit to find, so it needs its own "0"; 1024 is cut from 64 digits to
  // "0x400".
  const std::size_t first = text.find_first_not_of('0');
  return "0x" + (first == std::string::npos ? std::string("0") : text.substr(first));
}

}  // namespace wallet
