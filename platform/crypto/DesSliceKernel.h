// The sliced DES-CBC decryption, as a template over a vector of 64-bit lanes: internal to
// platform/crypto, included only by the source file of each instruction set it is built for.
//
// CBC decryption has no chain between blocks (each plaintext block is the decryption of its own
// ciphertext block, XORed with the ciphertext block before it), so many blocks can go through
// the rounds at once. A batch of 64 × V::kLanes blocks is turned on its side: after a bit-matrix
// transposition, vector k holds bit k of every block of the batch, one block per bit position.
// The cipher's permutations (initial, final, expansion, the P permutation) are then only a
// choice of which vector to read, and each output bit of a substitution box is a Boolean
// function of six vectors, evaluated for all blocks at once: a table of 64 entries, split into
// eight functions of three inputs (one three-input logic instruction each where the instruction
// set has it) and a tree of seven selections by the other three inputs. Nothing here looks at
// a block's value to choose a memory address or a branch, so the time taken does not depend on
// the key or the data.
//
// Everything is in an unnamed namespace: each including source file compiles its own copy for
// its own instruction set, and no function of one copy can stand in for another's at link time.
// Each call works on its arguments alone: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/crypto/DesTables.h"
#include "platform/crypto/DesSlices.h"

namespace crypto::detail::des {
namespace {

// [SECTION] Positions

// The slice that holds bit `bit` (1 = the most significant of the first byte) of the blocks. A
// block is loaded as a little-endian 64-bit word, whose bit p is byte p / 8's bit p % 8, and
// the transposition puts word bit p in slice 63 - p.
constexpr int SliceOf(int bit) { return 56 - 8 * ((bit - 1) / 8) + (bit - 1) % 8; }

// Which output of the P permutation each substitution box output feeds (0-based both ways).
struct PermutationTargets {
  int of[32] = {};
  constexpr PermutationTargets() {
    for (int i = 0; i < 32; ++i) of[kPermutation[i] - 1] = i;
  }
};
inline constexpr PermutationTargets kTargets{};

// Output `out` (0 = the most significant) of box `box` for the six input bits `x` (the first
// input bit most significant).
constexpr int BoxBit(int box, int out, int x) {
  const int row = ((x >> 4) & 2) | (x & 1);
  const int column = (x >> 1) & 15;
  return (kBoxes[box][row][column] >> (3 - out)) & 1;
}

// The three-input truth table of that output with its first three inputs fixed at `high`, as
// the immediate of a three-input logic instruction: bit (a << 2 | b << 1 | c) is the output for
// inputs four, five and six equal to a, b and c.
constexpr int LeafTable(int box, int out, int high) {
  int table = 0;
  for (int low = 0; low < 8; ++low) table |= BoxBit(box, out, high << 3 | low) << low;
  return table;
}

// Truth tables of the two steps of the transposition and of the selection.
constexpr int kXorAnd = 0x28;  // (a ^ b) & c
constexpr int kSelect = 0xCA;  // a ? b : c

// [SECTION] Three-input functions from two-input operations

// The function of b and c whose truth table is `Table` (bit b << 1 | c), in at most two
// operations, for vectors that have no three-input logic instruction.
template <int Table, class W>
W TwoInput(W b, W c) {
  if constexpr (Table == 0x0) return b ^ b;
  if constexpr (Table == 0x1) return ~(b | c);
  if constexpr (Table == 0x2) return ~b & c;
  if constexpr (Table == 0x3) return ~b;
  if constexpr (Table == 0x4) return b & ~c;
  if constexpr (Table == 0x5) return ~c;
  if constexpr (Table == 0x6) return b ^ c;
  if constexpr (Table == 0x7) return ~(b & c);
  if constexpr (Table == 0x8) return b & c;
  if constexpr (Table == 0x9) return ~(b ^ c);
  if constexpr (Table == 0xA) return c;
  if constexpr (Table == 0xB) return ~b | c;
  if constexpr (Table == 0xC) return b;
  if constexpr (Table == 0xD) return b | ~c;
  if constexpr (Table == 0xE) return b | c;
  if constexpr (Table == 0xF) return ~(b ^ b);
}

// The function of a, b and c whose truth table is `Table` (bit a << 2 | b << 1 | c): the two
// functions of b and c for a = 1 and a = 0, then a choice between them by a.
template <int Table, class W>
W ThreeInput(W a, W b, W c) {
  constexpr int whenSet = (Table >> 4) & 0xF, whenClear = Table & 0xF;
  if constexpr (whenSet == whenClear) {
    return TwoInput<whenSet>(b, c);
  } else {
    const W set = TwoInput<whenSet>(b, c), clear = TwoInput<whenClear>(b, c);
    return clear ^ ((clear ^ set) & a);
  }
}

// [SECTION] Transposition

// Exchanges, in every lane, the bits of each pair of rows (r, r + S) that lie off the diagonal
// of their 2S × 2S square: after the six stages (S = 32 ... 1) row k's bit 63 - j is row j's
// bit 63 - k. Its own inverse.
template <class V, int S>
void TransposeStage(V rows[64], std::uint64_t mask) {
  const V m = V::Broadcast(mask);
  for (int r = 0; r < 64; ++r) {
    if (r & S) continue;
    const V t = V::template Ternary<kXorAnd>(rows[r], V::template ShiftRight<S>(rows[r + S]), m);
    rows[r] = rows[r] ^ t;
    rows[r + S] = rows[r + S] ^ V::template ShiftLeft<S>(t);
  }
}

template <class V>
void Transpose(V rows[64]) {
  TransposeStage<V, 32>(rows, 0x00000000FFFFFFFFull);
  TransposeStage<V, 16>(rows, 0x0000FFFF0000FFFFull);
  TransposeStage<V, 8>(rows, 0x00FF00FF00FF00FFull);
  TransposeStage<V, 4>(rows, 0x0F0F0F0F0F0F0F0Full);
  TransposeStage<V, 2>(rows, 0x3333333333333333ull);
  TransposeStage<V, 1>(rows, 0x5555555555555555ull);
}

// [SECTION] Rounds

// Output `Out` of box `Box` for inputs e[0] ... e[5] (e[0] the first), for every block.
template <class V, int Box, int Out>
V BoxOutput(const V e[6]) {
  V leaf[8];
  [&]<int... High>(std::integer_sequence<int, High...>) {
    ((leaf[High] = V::template Ternary<LeafTable(Box, Out, High)>(e[3], e[4], e[5])), ...);
  }(std::make_integer_sequence<int, 8>{});
  V pair[4];
  for (int i = 0; i < 4; ++i) pair[i] = V::template Ternary<kSelect>(e[2], leaf[2 * i + 1], leaf[2 * i]);
  const V half0 = V::template Ternary<kSelect>(e[1], pair[1], pair[0]);
  const V half1 = V::template Ternary<kSelect>(e[1], pair[3], pair[2]);
  return V::template Ternary<kSelect>(e[0], half1, half0);
}

// One box of a round: its six inputs from `right` and the round key, its four outputs XORed
// into `left` where the P permutation sends them.
template <class V, int Box>
void RoundBox(V left[32], const V right[32], const std::uint64_t key[48]) {
  V e[6];
  for (int t = 0; t < 6; ++t) e[t] = right[kExpansion[6 * Box + t] - 1] ^ V::Broadcast(key[6 * Box + t]);
  [&]<int... Out>(std::integer_sequence<int, Out...>) {
    ((left[kTargets.of[4 * Box + Out]] = left[kTargets.of[4 * Box + Out]] ^ BoxOutput<V, Box, Out>(e)), ...);
  }(std::make_integer_sequence<int, 4>{});
}

// left ^= f(right, key), for every block.
template <class V>
void Round(V left[32], const V right[32], const std::uint64_t key[48]) {
  [&]<int... Box>(std::integer_sequence<int, Box...>) {
    (RoundBox<V, Box>(left, right, key), ...);
  }(std::make_integer_sequence<int, 8>{});
}

// [SECTION] Batches

// Decrypts one batch of 64 × V::kLanes blocks from `in` to `out` (which may be the same bytes),
// XORing each with the ciphertext block before it: `previous` for the first.
template <class V>
void DecryptBatch(const RoundKeys& keys, const std::uint8_t previous[8], const std::uint8_t* in, std::uint8_t* out) {
  constexpr int kRowBytes = 8 * static_cast<int>(V::kLanes);
  V rows[64];
  for (int j = 0; j < 64; ++j) rows[j] = V::Load(in + j * kRowBytes);
  Transpose(rows);
  V left[32], right[32];
  for (int i = 0; i < 32; ++i) {
    left[i] = rows[SliceOf(kInitial[i])];
    right[i] = rows[SliceOf(kInitial[32 + i])];
  }
  // Decryption takes the round keys last to first; the halves swap roles each round.
  for (int round = 15; round > 0; round -= 2) {
    Round(left, right, keys.bits[round]);
    Round(right, left, keys.bits[round - 1]);
  }
  // The output before the final permutation is the right half, then the left; the final
  // permutation undoes the initial one, so output bit kInitial[i] is that output's bit i + 1.
  for (int i = 0; i < 32; ++i) {
    rows[SliceOf(kInitial[i])] = right[i];
    rows[SliceOf(kInitial[32 + i])] = left[i];
  }
  Transpose(rows);
  // From the last row down, so that the ciphertext block before each row is read before the row
  // below overwrites it when `out` is `in`.
  for (int j = 63; j > 0; --j)
    V::Store(out + j * kRowBytes, rows[j] ^ V::Load(in + j * kRowBytes - 8));
  alignas(64) std::uint8_t first[kRowBytes];
  std::memcpy(first, previous, 8);
  std::memcpy(first + 8, in, kRowBytes - 8);
  V::Store(out, rows[0] ^ V::Load(first));
}

// Decrypts `blocks` whole blocks in place, chained from `previous`, a batch at a time; the last
// batch, when short, through a buffer of its own.
template <class V>
void DecryptCbc(const RoundKeys& keys, const std::uint8_t previous[8], std::uint8_t* data, std::size_t blocks) {
  constexpr std::size_t kBatch = 64 * V::kLanes;
  std::uint8_t chain[8], next[8];
  std::memcpy(chain, previous, 8);
  std::size_t at = 0;
  for (; blocks - at >= kBatch; at += kBatch) {
    std::memcpy(next, data + (at + kBatch - 1) * 8, 8);
    DecryptBatch<V>(keys, chain, data + at * 8, data + at * 8);
    std::memcpy(chain, next, 8);
  }
  if (at == blocks) return;
  alignas(64) std::uint8_t buffer[kBatch * 8] = {};
  const std::size_t rest = (blocks - at) * 8;
  std::memcpy(buffer, data + at * 8, rest);
  DecryptBatch<V>(keys, chain, buffer, buffer);
  std::memcpy(data + at * 8, buffer, rest);
}

}  // namespace
}  // namespace crypto::detail::des
