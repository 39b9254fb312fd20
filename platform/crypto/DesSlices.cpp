// The DES key schedule and the choice of the sliced decryption for this processor.
#include "platform/crypto/DesSlices.h"

#include <bit>

#include "platform/crypto/DesTables.h"

namespace crypto::detail::des {

#if defined(__x86_64__)
// DesSlicesAvx512.cpp, built for AVX-512 (64-bit lanes in 512-bit vectors: 512 blocks a batch).
void DecryptCbcAvx512(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data, std::size_t blocks);
#endif
// DesSlicesPortable.cpp, built for the program's own instruction set (256 blocks a batch).
void DecryptCbcPortable(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data, std::size_t blocks);

RoundKeys ScheduleKeys(const std::uint8_t key[8]) {
  auto keyBit = [key](int bit) { return (key[(bit - 1) / 8] >> (7 - (bit - 1) % 8)) & 1; };
  // The two halves of 28 bits, side by side; each rotates on its own.
  std::uint8_t halves[56];
  for (int i = 0; i < 56; ++i) halves[i] = static_cast<std::uint8_t>(keyBit(kKeyChoice[i]));
  RoundKeys keys{};
  for (int round = 0; round < 16; ++round) {
    for (int turn = 0; turn < kRotations[round]; ++turn)
      for (int half = 0; half < 56; half += 28) {
        const std::uint8_t first = halves[half];
        for (int i = 0; i < 27; ++i) halves[half + i] = halves[half + i + 1];
        halves[half + 27] = first;
      }
    for (int j = 0; j < 48; ++j) keys.bits[round][j] = halves[kRoundKeyChoice[j] - 1] ? ~std::uint64_t{0} : 0;
  }
  return keys;
}

CbcDecryption PortableDecryption() {
  // The slices are cut from blocks loaded as little-endian words.
  return std::endian::native == std::endian::little ? &DecryptCbcPortable : nullptr;
}

CbcDecryption SlicedDecryption() {
  static const CbcDecryption chosen = []() -> CbcDecryption {
#if defined(__x86_64__)
    // The check includes the operating system's support of the 512-bit registers.
    if (__builtin_cpu_supports("avx512f")) return &DecryptCbcAvx512;
#endif
    return PortableDecryption();
  }();
  return chosen;
}

}  // namespace crypto::detail::des
