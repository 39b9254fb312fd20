// The sliced DES-CBC decryption against OpenSSL's: OpenSSL encrypts random plaintexts under
// random keys and IVs, and the sliced decryption must give back the plaintext with its padding,
// byte for byte, for every length of up to a few batches, for long inputs, and for runs that
// start in the middle of a stream.
#include "platform/crypto/DesSlices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace {

using crypto::Bytes;
using crypto::detail::des::CbcDecryption;

Bytes Random(std::mt19937_64& random, std::size_t length) {
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// OpenSSL's ciphertext of `plain` and what its decryption must give: the plaintext padded.
struct Stream {
  Bytes key, iv, cipher, padded;
};
Stream MakeStream(std::mt19937_64& random, std::size_t length) {
  Stream s{Random(random, 8), Random(random, 8), {}, Random(random, length)};
  s.cipher = crypto::DesCbcEncrypt(s.key, s.iv, s.padded);
  const auto pad = static_cast<std::uint8_t>(8 - length % 8);
  s.padded.insert(s.padded.end(), pad, pad);
  return s;
}

// Decrypts `blocks` of `s` from block `first` on, chained from the block before it.
Bytes Sliced(CbcDecryption sliced, const Stream& s, std::size_t first, std::size_t blocks) {
  Bytes data(s.cipher.begin() + static_cast<std::ptrdiff_t>(8 * first),
             s.cipher.begin() + static_cast<std::ptrdiff_t>(8 * (first + blocks)));
  const std::uint8_t* previous = first == 0 ? s.iv.data() : s.cipher.data() + 8 * first - 8;
  const auto keys = crypto::detail::des::ScheduleKeys(s.key.data());
  sliced(keys, previous, data.data(), blocks);
  return data;
}

bool Same(const Bytes& got, const Bytes& want, std::size_t first) {
  return std::equal(got.begin(), got.end(), want.begin() + static_cast<std::ptrdiff_t>(8 * first));
}

// Both builds of the sliced decryption: the one this processor runs (AVX-512 here) and the
// portable one that other processors run.
struct Kernel {
  const char* name;
  CbcDecryption decrypt;
};
std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels{{"chosen", crypto::detail::des::SlicedDecryption()},
                              {"portable", crypto::detail::des::PortableDecryption()}};
  for (const auto& k : kernels) EXPECT_NE(k.decrypt, nullptr) << k.name;
  return kernels;
}

TEST(DesSlices, decrypts_what_openssl_encrypts_at_every_length_of_up_to_three_batches) {
  for (const auto& [name, sliced] : Kernels()) {
    if (!sliced) continue;
    std::mt19937_64 random(7);
    for (std::size_t length = 0; length < 3 * 4096 + 64; length += length < 4200 ? 1 : 37) {
      SCOPED_TRACE(std::string(name) + " length " + std::to_string(length));
      const Stream s = MakeStream(random, length);
      ASSERT_TRUE(Same(Sliced(sliced, s, 0, s.cipher.size() / 8), s.padded, 0));
    }
  }
}

// Long inputs (a bundle's pieces are up to a MiB), and runs that begin and end anywhere in the
// stream, chained from the ciphertext block before them: the same bytes as the whole stream.
TEST(DesSlices, decrypts_long_inputs_and_runs_from_the_middle_of_a_stream) {
  for (const auto& [name, sliced] : Kernels()) {
    if (!sliced) continue;
    std::mt19937_64 random(11);
    for (const std::size_t length : {std::size_t{1} << 20, (std::size_t{3} << 20) + 4095}) {
      SCOPED_TRACE(std::string(name) + " length " + std::to_string(length));
      const Stream s = MakeStream(random, length);
      const std::size_t blocks = s.cipher.size() / 8;
      EXPECT_TRUE(Same(Sliced(sliced, s, 0, blocks), s.padded, 0));
      for (int run = 0; run < 8; ++run) {
        const std::size_t first = random() % blocks;
        const std::size_t count = 1 + random() % std::min<std::size_t>(blocks - first, 5000);
        SCOPED_TRACE("blocks " + std::to_string(first) + " + " + std::to_string(count));
        EXPECT_TRUE(Same(Sliced(sliced, s, first, count), s.padded, first));
      }
    }
  }
}

// The key's parity bits (the last of each byte) take no part: keys that differ only there give
// the same plaintext, and the round keys of the published example key are the published ones.
TEST(DesSlices, the_key_schedule_ignores_parity_bits_and_gives_the_published_round_keys) {
  const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  std::uint8_t flipped[8];
  for (int i = 0; i < 8; ++i) flipped[i] = key[i] ^ 1;
  const auto keys = crypto::detail::des::ScheduleKeys(key);
  const auto same = crypto::detail::des::ScheduleKeys(flipped);
  EXPECT_EQ(std::memcmp(&keys, &same, sizeof keys), 0);
  // The first and last round keys of this key, 48 bits each, as the cipher's worked example gives.
  const std::uint64_t want[2] = {0b000110110000001011101111111111000111000001110010ull,
                                 0b110010110011110110001011000011100001011111110101ull};
  const int rounds[2] = {0, 15};
  for (int k = 0; k < 2; ++k) {
    std::uint64_t got = 0;
    for (int j = 0; j < 48; ++j) got = got << 1 | (keys.bits[rounds[k]][j] & 1);
    EXPECT_EQ(got, want[k]) << "round " << rounds[k] + 1;
  }
}

}  // namespace
