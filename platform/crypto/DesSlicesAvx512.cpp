// The sliced DES-CBC decryption built for AVX-512: 8 lanes of 64 bits a vector, and the
// three-input logic instruction for every box function and selection. This file alone is
// compiled for AVX-512 (CMakeLists.txt); it runs only where SlicedDecryption() found it.
#if defined(__x86_64__)

#include <immintrin.h>

#include "platform/crypto/DesSliceKernel.h"

namespace crypto::detail::des {
namespace {

// 512 bits as eight 64-bit lanes.
struct Lanes512 {
  static constexpr std::size_t kLanes = 8;
  __m512i v;

  static Lanes512 Load(const void* from) { return {_mm512_loadu_si512(from)}; }
  static void Store(void* to, Lanes512 a) { _mm512_storeu_si512(to, a.v); }
  static Lanes512 Broadcast(std::uint64_t word) { return {_mm512_set1_epi64(static_cast<long long>(word))}; }
  // Bit (a << 2 | b << 1 | c) of `Table` for each bit of a, b and c.
  template <int Table>
  static Lanes512 Ternary(Lanes512 a, Lanes512 b, Lanes512 c) {
    return {_mm512_ternarylogic_epi64(a.v, b.v, c.v, Table)};
  }
  // Shifts written as vector operations: the compiler makes the same instructions, and its
  // shift intrinsics of this version warn about their own unset pass-through operand.
  template <int S>
  static Lanes512 ShiftLeft(Lanes512 a) {
    return {reinterpret_cast<__m512i>(reinterpret_cast<__v8du>(a.v) << S)};
  }
  template <int S>
  static Lanes512 ShiftRight(Lanes512 a) {
    return {reinterpret_cast<__m512i>(reinterpret_cast<__v8du>(a.v) >> S)};
  }
  friend Lanes512 operator^(Lanes512 a, Lanes512 b) { return {_mm512_xor_si512(a.v, b.v)}; }
};

}  // namespace

void DecryptCbcAvx512(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data, std::size_t blocks) {
  DecryptCbc<Lanes512>(keys, previous, data, blocks);
}

}  // namespace crypto::detail::des

#endif
