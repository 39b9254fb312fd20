// The wallet's byte-level vocabulary: Keccak-256 (Keccak.h), hex texts, addresses and 256-bit
// quantities.
//
// Addresses are read strictly: "0x" and 40 hex digits, all lower case, all upper case, or mixed
// case whose EIP-55 checksum is right; the wallet's display form "ronin:" + 40 hex digits is read
// too. A text that is not what its reader expects is an error Result naming what is wrong, so a
// request can answer with that message before anything is sent.
//
// Plain functions without state; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"
#include "platform/wallet/Keccak.h"

namespace wallet {

using Bytes = std::vector<std::uint8_t>;
using Word = std::array<std::uint8_t, 32>;     // one 256-bit big-endian ABI word
using Address = std::array<std::uint8_t, 20>;  // an account or contract address

// Input that a wallet request cannot use (a bad type, signature or parameter), raised by the ABI
// encoder from however deep the value sits and turned into the request's answer.
class InvalidInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "0x" followed by two lower-case hex digits per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);
// The bytes of a "0x"-prefixed hex text with an even number of digits.
core::Result<Bytes> ParseHex(std::string_view text);

// The address in `text` ("0x..." or "ronin:..."); an error says why it is not one.
core::Result<Address> ParseAddress(std::string_view text);
// The EIP-55 mixed-case form, "0x" + 40 digits.
std::string ChecksumAddress(const Address& address);

// A non-negative integer text, decimal or "0x" hex, as a 256-bit word; an error when it is not
// such a text or needs more than 256 bits. An empty text is 0.
core::Result<Word> ParseQuantity(std::string_view text);
// The JSON-RPC quantity form: "0x" and hex digits without leading zeros ("0x0" for zero).
std::string ToQuantity(const Word& value);

}  // namespace wallet
