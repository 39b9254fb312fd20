#include "platform/crypto/Crypto.h"
#include "platform/crypto/Providers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>
#include <string>
#include <thread>
#include <vector>

#include "support/ToolRunner.h"

namespace {

using crypto::Bytes;
using testtools::FromHex;
using testtools::Pattern;
using testtools::RunTool;

struct CipherCase {
  const char* opensslName;  // as `openssl enc` names it
  std::size_t keySize;
  std::size_t block;
};

constexpr CipherCase kCiphers[] = {
    {"aes-128-cbc", 16, 16},
    {"aes-192-cbc", 24, 16},
    {"aes-256-cbc", 32, 16},
    {"des-cbc", 8, 8},
};

Bytes Encrypt(const CipherCase& c, const Bytes& key, const Bytes& iv, const Bytes& plain) {
  return c.keySize == 8 ? crypto::DesCbcEncrypt(key, iv, plain)
                        : crypto::AesCbcEncrypt(key, iv, plain);
}

Bytes Decrypt(const CipherCase& c, const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  return c.keySize == 8 ? crypto::DesCbcDecrypt(key, iv, cipher)
                        : crypto::AesCbcDecrypt(key, iv, cipher);
}

// The openssl command line encrypts the same bytes to the same ciphertext, and what it
// encrypts we decrypt, for every cipher and for lengths around the block size.
TEST(BlockCipher, matches_the_openssl_command_line_for_every_variant_and_length) {
  testtools::TempDir dir;
  for (const auto& c : kCiphers) {
    const Bytes key = Pattern(c.keySize, 3);
    const Bytes iv = Pattern(c.block, 5);
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 4096u}) {
      SCOPED_TRACE(std::string(c.opensslName) + " length " + std::to_string(length));
      const Bytes plain = Pattern(length, static_cast<std::uint32_t>(length + 11));
      const std::string in = testtools::Write(dir, "plain.bin", plain);
      const std::string providers = c.keySize == 8 ? " -provider legacy -provider default" : "";
      const auto run = RunTool("openssl enc -e -" + std::string(c.opensslName) + providers +
                               " -K " + crypto::HexEncode(key) + " -iv " + crypto::HexEncode(iv) +
                               " -in " + in + " -out " + testtools::PathOf(dir, "cipher.bin") + " 2>&1");
      ASSERT_EQ(run.exitCode, 0) << run.output;
      const Bytes theirs = testtools::Read(dir, "cipher.bin");
      const Bytes ours = Encrypt(c, key, iv, plain);
      EXPECT_EQ(ours, theirs);
      EXPECT_EQ(ours.size(), (length / c.block + 1) * c.block);
      EXPECT_EQ(Decrypt(c, key, iv, theirs), plain);
    }
  }
}

TEST(BlockCipher, refuses_key_iv_and_ciphertext_sizes_the_cipher_cannot_take) {
  const Bytes block16 = crypto::AesCbcEncrypt(Pattern(32), Pattern(16), Pattern(5));
  const Bytes block8 = crypto::DesCbcEncrypt(Pattern(8), Pattern(8), Pattern(5));
  struct Refusal {
    const char* what;
    bool des;
    bool decrypt;
    std::size_t key, iv;
    Bytes data;
  };
  const Refusal cases[] = {
      {"AES key of 0", false, false, 0, 16, {}},
      {"AES key of 15", false, false, 15, 16, {}},
      {"AES key of 17", false, false, 17, 16, {}},
      {"AES key of 64", false, true, 64, 16, block16},
      {"AES IV of 0", false, false, 32, 0, {}},
      {"AES IV of 8", false, true, 32, 8, block16},
      {"AES IV of 17", false, false, 16, 17, {}},
      {"AES empty ciphertext", false, true, 32, 16, {}},
      {"AES ciphertext of 15", false, true, 32, 16, Bytes(block16.begin(), block16.end() - 1)},
      {"AES ciphertext of 17", false, true, 32, 16, Pattern(17)},
      {"DES key of 7", true, false, 7, 8, {}},
      {"DES key of 16", true, true, 16, 8, block8},
      {"DES key of 24", true, false, 24, 8, {}},
      {"DES IV of 16", true, false, 8, 16, {}},
      {"DES empty ciphertext", true, true, 8, 8, {}},
      {"DES ciphertext of 15", true, true, 8, 8, Pattern(15)},
      {"DES ciphertext of 9", true, true, 8, 8, Pattern(9)},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.what);
    const Bytes key = Pattern(r.key);
    const Bytes iv = Pattern(r.iv);
    if (r.des)
      EXPECT_THROW(r.decrypt ? crypto::DesCbcDecrypt(key, iv, r.data)
                             : crypto::DesCbcEncrypt(key, iv, r.data),
                   crypto::Error);
    else
      EXPECT_THROW(r.decrypt ? crypto::AesCbcDecrypt(key, iv, r.data)
                             : crypto::AesCbcEncrypt(key, iv, r.data),
                   crypto::Error);
  }
}

TEST(BlockCipher, invalid_padding_raises_an_error_and_no_output) {
  for (const auto& c : kCiphers) {
    SCOPED_TRACE(c.opensslName);
    const Bytes key = Pattern(c.keySize);
    const Bytes iv = Pattern(c.block, 2);
    // A whole block of plaintext is followed by a block of padding alone; cutting that block off
    // leaves a ciphertext whose last plain byte is data (0x78), not padding.
    const Bytes plain(c.block, 0x78);
    Bytes cipher = Encrypt(c, key, iv, plain);
    ASSERT_EQ(cipher.size(), 2 * c.block);
    cipher.resize(c.block);
    EXPECT_THROW(Decrypt(c, key, iv, cipher), crypto::Error);
    // Under another key the padding of a real ciphertext is (here) not valid either.
    const Bytes full = Encrypt(c, key, iv, Pattern(13));
    EXPECT_THROW(Decrypt(c, Pattern(c.keySize, 99), iv, full), crypto::Error);
  }
}

// Runs the tasks on four threads of its own, each taking the next task as it finishes one.
void OnFourThreads(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
    });
  for (auto& thread : threads) thread.join();
}

// In place, in pieces on several threads or one after the other, the plaintext is the serial
// wrapper's byte for byte: lengths around a block, around the smallest (8 KiB) and the largest
// (1 MiB) piece, and between them where the piece size follows the length, including pieces that
// do not divide the ciphertext evenly.
TEST(DesInPlace, gives_the_serial_wrappers_plaintext_for_every_length) {
  const Bytes key = Pattern(8, 21);
  const Bytes iv = Pattern(8, 22);
  const std::size_t mib = 1u << 20;
  const std::size_t kib8 = 8u << 10;
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{64}, kib8 - 8,
                                   kib8 + 1, std::size_t{221'160}, 17 * mib / 16 + 3, mib - 8, mib - 1, mib,
                                   3 * mib + 5, 5 * mib + 4096, 33 * mib + 7}) {
    const Bytes plain = Pattern(length, static_cast<std::uint32_t>(length + 3));
    const Bytes cipher = crypto::DesCbcEncrypt(key, iv, plain);
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE("length " + std::to_string(length) + (parallel ? " on four threads" : " serially"));
      Bytes data = cipher;
      const std::size_t got =
          crypto::DesCbcDecryptInPlace(key, iv, data, parallel ? crypto::ParallelRun(OnFourThreads) : nullptr);
      ASSERT_EQ(got, length);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin()));
      EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(got), data.end(), [](auto b) { return b == 0; }));
    }
    EXPECT_EQ(crypto::DesCbcDecrypt(key, iv, cipher), plain);
  }
}

// What the serial wrapper refuses, the in-place decryption refuses with an error, and it leaves
// no plaintext behind: wrong sizes, a padding cut off, another key (whose padding, here, is not
// valid), a damaged last block.
TEST(DesInPlace, refuses_what_the_serial_wrapper_refuses_and_wipes_the_bytes) {
  const Bytes key = Pattern(8, 31);
  const Bytes iv = Pattern(8, 32);
  const Bytes cipher = crypto::DesCbcEncrypt(key, iv, Pattern((2u << 20) + 3, 9));
  Bytes damaged = cipher;
  damaged.back() ^= 0x5a;
  Bytes cutPadding = crypto::DesCbcEncrypt(key, iv, Bytes(8, 0x78));
  cutPadding.resize(8);
  struct Refusal {
    const char* what;
    Bytes key, iv, data;
  };
  const Refusal cases[] = {
      {"empty ciphertext", key, iv, {}},
      {"ciphertext of 7", key, iv, Pattern(7)},
      {"ciphertext not whole blocks", key, iv, Bytes(cipher.begin(), cipher.end() - 1)},
      {"key of 16", Pattern(16), iv, cipher},
      {"IV of 4", key, Pattern(4), cipher},
      {"padding cut off", key, iv, cutPadding},
      {"another key", Pattern(8, 99), iv, cipher},
      {"damaged last block", key, iv, damaged},
  };
  for (const auto& r : cases) {
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (parallel ? " on four threads" : " serially"));
      EXPECT_THROW(crypto::DesCbcDecrypt(r.key, r.iv, r.data), crypto::Error);
      Bytes data = r.data;
      EXPECT_THROW(crypto::DesCbcDecryptInPlace(r.key, r.iv, data, parallel ? crypto::ParallelRun(OnFourThreads) : nullptr),
                   crypto::Error);
      const bool sizeRefused = data == r.data;  // refused before decrypting: the bytes stay
      EXPECT_TRUE(sizeRefused || std::all_of(data.begin(), data.end(), [](auto b) { return b == 0; }));
    }
  }
}

// Any run of whole blocks decrypts alone, chained from the ciphertext block before it (the IV
// for the first), to the same bytes as the whole stream, padding included.
TEST(DesInPlace, a_run_of_blocks_decrypts_alone_from_the_block_before_it) {
  const Bytes key = Pattern(8, 41);
  const Bytes iv = Pattern(8, 42);
  const Bytes plain = Pattern(1000, 43);
  const Bytes cipher = crypto::DesCbcEncrypt(key, iv, plain);
  Bytes whole = plain;  // with its padding: a whole block of 8s, as 1000 is a multiple of 8
  whole.insert(whole.end(), 8, 8);
  const std::pair<std::size_t, std::size_t> runs[] = {{0, 1}, {0, 10}, {1, 2}, {37, 80}, {124, 126}, {60, 60}};
  for (const auto& [first, end] : runs) {
    SCOPED_TRACE("blocks " + std::to_string(first) + " to " + std::to_string(end));
    const Bytes previous = first == 0 ? iv : Bytes(cipher.begin() + static_cast<std::ptrdiff_t>(8 * first - 8),
                                                   cipher.begin() + static_cast<std::ptrdiff_t>(8 * first));
    Bytes blocks(cipher.begin() + static_cast<std::ptrdiff_t>(8 * first), cipher.begin() + static_cast<std::ptrdiff_t>(8 * end));
    crypto::DesCbcDecryptBlocks(key, previous, blocks);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), whole.begin() + static_cast<std::ptrdiff_t>(8 * first)));
  }
  Bytes seven(7);
  EXPECT_THROW(crypto::DesCbcDecryptBlocks(key, iv, seven), crypto::Error);
  Bytes eight(8);
  EXPECT_THROW(crypto::DesCbcDecryptBlocks(key, Pattern(7), eight), crypto::Error);
}

TEST(Base64, encodes_and_decodes_the_standard_vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(crypto::Base64Encode(crypto::AsBytes(plain)), text);
    EXPECT_EQ(crypto::ToText(crypto::Base64Decode(text)), plain);
  }
}

TEST(Base64, large_data_matches_the_openssl_command_line_and_round_trips) {
  // Larger than one internal piece, and not a multiple of 3.
  const Bytes data = Pattern((7u << 20) + 2);
  testtools::TempDir dir;
  const auto run = RunTool("openssl base64 -A -in " + testtools::Write(dir, "data.bin", data));
  ASSERT_EQ(run.exitCode, 0);
  const std::string ours = crypto::Base64Encode(data);
  EXPECT_EQ(ours, run.output);
  EXPECT_EQ(crypto::Base64Decode(ours), data);
}

TEST(Base64, strict_decoding_refuses_anything_but_padded_standard_text) {
  const char* refused[] = {"Zg=",      "Zg",       "Z",        "Z===",     "====",
                           "Zm9v\n",   " Zm9v",    "Zm9v ",    "Zm=v",     "Zg==Zg==",
                           "Zm9*",     "Zm9-",     "Zm9_",     "Zm9v====", "Zm\r\n9v"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(crypto::Base64Decode(text), crypto::Error);
  }
}

TEST(Sha256, digests_match_the_published_vectors_whole_and_in_pieces) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [message, digest] : vectors) {
    SCOPED_TRACE(message);
    EXPECT_EQ(crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(message))), digest);
    crypto::Sha256 pieces;
    for (const char c : message) pieces.Update(crypto::AsBytes(std::string_view(&c, 1)));
    EXPECT_EQ(crypto::HexEncode(pieces.Finish()), digest);
    // After Finish the hasher starts over.
    pieces.Update(crypto::AsBytes(message));
    EXPECT_EQ(crypto::HexEncode(pieces.Finish()), digest);
  }
}

// Run in a fresh process (a death-test child), where nothing has loaded OpenSSL's providers yet:
// the first DES use loads them itself, or joins a preload that began on a thread of its own.
TEST(BlockCipherDeathTest, missing_legacy_provider_gives_an_error_naming_it) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool preloaded : {false, true}) {
    SCOPED_TRACE(preloaded ? "preloaded" : "loaded on first use");
    EXPECT_EXIT(
        {
          ::setenv("OPENSSL_MODULES", "/nonexistent-provider-folder", 1);
          std::optional<crypto::ProviderPreload> preload;
          if (preloaded) preload.emplace();
          try {
            crypto::DesCbcEncrypt(Pattern(8), Pattern(8), Pattern(3));
            std::fprintf(stderr, "no error\n");
            std::exit(1);
          } catch (const crypto::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            // AES needs no legacy provider and keeps working.
            const bool aes = crypto::AesCbcEncrypt(Pattern(16), Pattern(16), {}).size() == 16;
            preload.reset();
            std::exit(aes ? 0 : 2);
          }
        },
        ::testing::ExitedWithCode(0), "\"legacy\" provider");
  }
}

// In a fresh process: DES uses on several threads race a preload that is still loading; each gets
// the bytes that a use after the load gets.
TEST(BlockCipherDeathTest, des_uses_racing_a_preload_give_the_same_bytes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<crypto::Bytes> results(4);
        {
          const crypto::ProviderPreload preload;
          std::vector<std::thread> threads;
          for (auto& result : results)
            threads.emplace_back([&result] { result = crypto::DesCbcEncrypt(Pattern(8), Pattern(8), Pattern(100)); });
          for (auto& thread : threads) thread.join();
        }
        const crypto::Bytes after = crypto::DesCbcEncrypt(Pattern(8), Pattern(8), Pattern(100));
        bool same = after.size() == 104;
        for (const auto& result : results) same = same && result == after;
        std::fprintf(stderr, same ? "same\n" : "different\n");
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "same");
}

// In a fresh process: a preload held in a static object, the process ending while it still loads;
// the exit joins the load before OpenSSL's clean-up, and ends cleanly.
TEST(BlockCipherDeathTest, a_static_preload_ends_cleanly_when_the_process_exits_during_its_load) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static const crypto::ProviderPreload preload;
        std::fprintf(stderr, "exiting\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "exiting");
}

}  // namespace
