// The fast DES-CBC decryption of large inputs: internal to platform/crypto (Cipher.cpp uses it
// for runs of blocks long enough to pay, OpenSSL for shorter ones).
//
// The decryption works on many blocks at once (DesSliceKernel.h), built twice: for AVX-512,
// chosen at run time where the processor has it (about 20 times OpenSSL's speed on one core
// here), and for the compiler's portable vectors, which any little-endian processor runs (about
// 4 times). Its results are byte for byte those of OpenSSL's DES-CBC without padding, which
// stays the reference of its tests and the path of a big-endian processor. Plain functions: any
// thread.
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

// The fastest sliced decryption this processor runs, or nullptr when it has none (OpenSSL's
// then).
CbcDecryption SlicedDecryption();
// The portable one, whether or not SlicedDecryption() chooses it; nullptr on a big-endian
// processor.
CbcDecryption PortableDecryption();

}  // namespace crypto::detail::des
