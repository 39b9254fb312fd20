// Keccak-256: the hash of the chain the wallet talks to (contract-call selectors, address
// checksums, typed-data digests).
//
// It is the Keccak sponge as first published (Keccak-f[1600], rate 136 bytes, padding byte
// 0x01), which differs from the standardised SHA3-256 in that padding byte only; OpenSSL offers
// the latter, so the sponge is written here. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace wallet {

using Hash = std::array<std::uint8_t, 32>;  // a Keccak-256 digest

// Keccak-256 of `data`.
Hash Keccak256(std::span<const std::uint8_t> data);
// Keccak-256 of the bytes of `text`.
Hash Keccak256(std::string_view text);

}  // namespace wallet
