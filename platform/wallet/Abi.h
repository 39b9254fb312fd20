// wallet::abi: contract calls encoded by the Ethereum contract ABI rules.
//
// A call is made from a human-readable function signature and JSON parameters:
//   EncodeCall(ParseFunction("transfer(address,uint256)"), json::parse(R"(["0x..", "1000"])"))
// gives the 4-byte selector (the first bytes of Keccak-256 of the canonical signature) followed by
// the parameters in the head/tail layout. Supported types: address, bool, intN and uintN (N = 8 ..
// 256 in steps of 8; int and uint are 256), bytesN (1 .. 32), bytes, string, fixed arrays T[k],
// dynamic arrays T[], and tuples "(T1,T2)" (also written "tuple(T1,T2)"). A signature may carry
// parameter names and data locations ("transfer(address to, uint256 amount)"), a leading
// "function" and a trailing "returns (...)" and modifiers; only the types count. A type name where
// a parameter name would stand is refused: "f(address uint256)" misses a comma, it is not f(address).
//
// JSON values per type: integers as JSON integers or as decimal or "0x" hex texts, a leading "-"
// for negative intN (write numbers above 2^53 as texts); bool as true/false; address as a text
// (see ParseAddress); bytesN and bytes as "0x" hex texts (bytesN of exactly N bytes); string as
// a text; arrays and tuples as JSON arrays. Anything else raises InvalidInput that names the
// parameter, its type and the fault.
//
// Plain functions and values; any thread. Not for decoding answers or events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wallet/Encoding.h"

namespace wallet::abi {

// One ABI type.
struct Type {
  enum class Kind { Address, Bool, Int, Uint, FixedBytes, Bytes, String, FixedArray, Array, Tuple };
  Kind kind = Kind::Uint;
  std::size_t size = 256;       // bits of Int/Uint, bytes of FixedBytes, length of FixedArray
  std::vector<Type> elements;   // the element type of an array (one), the components of a tuple

  // The canonical text ("uint256", "(address,bytes32)[2]").
  std::string Canonical() const;
  // Whether its encoding has a length of its own (bytes, string, T[], or a type holding one).
  bool IsDynamic() const;
  // Bytes it takes in a head: 32 for a dynamic type, its whole encoding for a static one.
  std::size_t HeadSize() const;

  bool operator==(const Type&) const = default;
};

// A function: its name and parameter types.
struct Function {
  std::string name;
  std::vector<Type> inputs;

  // "name(type1,type2)", the text whose Keccak-256 gives the selector.
  std::string Canonical() const;
  // The first 4 bytes of Keccak-256 of Canonical().
  std::array<std::uint8_t, 4> Selector() const;
};

// Reads one type ("uint256[]", "(bool,string)"); raises InvalidInput for an unknown type name or
// a malformed text.
Type ParseType(std::string_view text);
// Reads a human-readable function signature; raises InvalidInput when it is not one.
Function ParseFunction(std::string_view signature);

// The parameters `values` (a JSON array, one entry per type) in the ABI layout.
Bytes EncodeParameters(std::span<const Type> types, const nlohmann::json& values);
// The selector followed by the encoded parameters.
Bytes EncodeCall(const Function& function, const nlohmann::json& values);
// EncodeCall from texts: the signature and the parameters as a JSON text ("" for none); "0x" hex.
std::string EncodeCallHex(std::string_view signature, std::string_view parametersJson);

}  // namespace wallet::abi
