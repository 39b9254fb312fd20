// The fast DES-CBC decryption of large inputs: internal to platform/crypto (Cipher.cpp uses it
// where the processor allows, OpenSSL elsewhere).
//
// The decryption works on many blocks at once (DesSliceKernel.h) and is built for the
// instruction sets that make it pay; SlicedDecryption() says which one this processor runs, if
// any. Its results are byte for byte those of OpenSSL's DES-CBC without padding, which stays
// the reference and the path for every other processor. Plain functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto::detail::des {

// The 16 round keys of an 8-byte key, in the order encryption uses them: bit j (0-based, in the
// order of the cipher's round-key table) of round r's key is bits[r][j], a word of all ones for
// a set bit and of zeros for a clear one, so a sliced round applies it with one exclusive or.
struct RoundKeys {
  std::uint64_t bits[16][48];
};

// The round keys of `key` (8 bytes; the parity bits are ignored).
RoundKeys ScheduleKeys(const std::uint8_t key[8]);

// Decrypts `blocks` whole 8-byte blocks of a CBC stream in place, without padding; `previous`
// is the ciphertext block before them (the stream's IV for its first block).
using CbcDecryption = void (*)(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data,
                               std::size_t blocks);

// The sliced decryption this processor runs, or nullptr when it has none (OpenSSL's then).
CbcDecryption SlicedDecryption();

}  // namespace crypto::detail::des
