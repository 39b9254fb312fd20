#include "platform/wallet/Keccak.h"

#include <bit>
#include <cstddef>

namespace wallet {
namespace {

constexpr std::size_t kRate = 136;  // bytes absorbed per permutation: 1600 bits less twice the 256 of the digest

using State = std::array<std::uint64_t, 25>;  // lane (x, y) at x + 5 * y

constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// The rho rotations and the pi destinations, in the order of the lanes' walk that starts at lane 1.
constexpr std::array<int, 24> kRotations = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                            27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<std::size_t, 24> kPiLanes = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                                  15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// Keccak-f[1600]: 24 rounds of theta, rho and pi, chi, iota.
void Permute(State& a) {
  for (const std::uint64_t constant : kRoundConstants) {
    std::array<std::uint64_t, 5> column;
    for (std::size_t x = 0; x < 5; ++x) column[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (std::size_t x = 0; x < 5; ++x) {
      const std::uint64_t d = column[(x + 4) % 5] ^ std::rotl(column[(x + 1) % 5], 1);
      for (std::size_t y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    std::uint64_t carried = a[1];
    for (std::size_t i = 0; i < 24; ++i) {
      const std::uint64_t next = a[kPiLanes[i]];
      a[kPiLanes[i]] = std::rotl(carried, kRotations[i]);
      carried = next;
    }
    for (std::size_t y = 0; y < 25; y += 5) {
      const std::array<std::uint64_t, 5> row = {a[y], a[y + 1], a[y + 2], a[y + 3], a[y + 4]};
      for (std::size_t x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= constant;
  }
}

// XORs byte `i` of the rate part into the state (lanes are little-endian).
void AbsorbByte(State& a, std::size_t i, std::uint8_t byte) {
  a[i / 8] ^= static_cast<std::uint64_t>(byte) << (8 * (i % 8));
}

}  // namespace

Hash Keccak256(std::span<const std::uint8_t> data) {
  State a{};
  std::size_t used = 0;  // bytes of the current block absorbed
  for (const std::uint8_t byte : data) {
    AbsorbByte(a, used, byte);
    if (++used == kRate) {
      Permute(a);
      used = 0;
    }
  }
  // The original padding: 0x01 after the message, 0x80 in the block's last byte (one byte 0x81
  // when they meet).
  AbsorbByte(a, used, 0x01);
  AbsorbByte(a, kRate - 1, 0x80);
  Permute(a);
  Hash digest;
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8)));
  return digest;
}

Hash Keccak256(std::string_view text) {
  return Keccak256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace wallet
