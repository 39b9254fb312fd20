// The sliced DES-CBC decryption for any processor: the compiler's portable vectors of 64-bit
// lanes (SSE2 on x86-64, NEON on 64-bit ARM), and every three-input function made of two-input
// operations. Built with the program's own instruction set.
//
// Built without the compiler's note that 256-bit vectors pass differently by value without AVX
// (CMakeLists.txt): these vectors never cross into another source file (every function here but
// the last is internal, and that one takes pointers).

#include "platform/crypto/DesSliceKernel.h"

namespace crypto::detail::des {
namespace {

// Four 64-bit lanes in the compiler's vector type: two registers of 128 bits each, which gives
// the processor two independent operations for each step (about 1.7 times the speed of one
// register's width here, and of four registers', which run out of registers).
struct LanesPortable {
  using Word = std::uint64_t __attribute__((vector_size(32)));
  static constexpr std::size_t kLanes = 4;
  Word v;

  static LanesPortable Load(const void* from) {
    LanesPortable a;
    std::memcpy(&a.v, from, sizeof a.v);
    return a;
  }
  static void Store(void* to, LanesPortable a) { std::memcpy(to, &a.v, sizeof a.v); }
  static LanesPortable Broadcast(std::uint64_t word) { return {Word{word, word, word, word}}; }
  template <int Table>
  static LanesPortable Ternary(LanesPortable a, LanesPortable b, LanesPortable c) {
    return {ThreeInput<Table>(a.v, b.v, c.v)};
  }
  template <int S>
  static LanesPortable ShiftLeft(LanesPortable a) {
    return {a.v << S};
  }
  template <int S>
  static LanesPortable ShiftRight(LanesPortable a) {
    return {a.v >> S};
  }
  friend LanesPortable operator^(LanesPortable a, LanesPortable b) { return {a.v ^ b.v}; }
};

}  // namespace

void DecryptCbcPortable(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data, std::size_t blocks) {
  DecryptCbc<LanesPortable>(keys, previous, data, blocks);
}

}  // namespace crypto::detail::des
