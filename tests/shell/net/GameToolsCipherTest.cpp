/*
 * Checks the AES text encryption and the asset bundle cipher of GameTools in two ways. Under the
 * configured keys their output must equal that of the openssl command line, byte for byte. Under
 * fixed keys or patterned data they must keep to padded sizes, repeat themselves, decrypt back and
 * refuse bad input with crypto::Error. The comparisons hand plaintext to openssl through files in
 * a temporary directory, so openssl has to be installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "support/ToolRunner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testtools::Pattern;
using testtools::RunTool;

// The -K and -iv options of openssl take hex digits, so a 32-byte key is passed as 64 of them.
std::string Hex(const std::string& text) { return crypto::HexEncode(crypto::AsBytes(text)); }

TEST(GameToolsAes, matches_the_openssl_command_line_under_the_deployment_key) {
  testtools::TempDir dir;
  const std::string key = GameConfig::key();
  const std::string iv = GameConfig::iv();
  // openssl fills up a short hex key or IV with zeros, so a wrong size has to stop the test before
  // the comparison.
  ASSERT_EQ(key.size(), 32u);
  ASSERT_EQ(iv.size(), 16u);
  // The 16-byte text fills a block exactly and so gains a whole block of padding; the last text
  // starts with a byte order mark, which must be encrypted like other bytes.
  const std::string texts[] = {"", "token-123", "0123456789abcdef", R"({"event":"launch","n":1})",
                               "\xef\xbb\xbfkept as given"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto run = RunTool("openssl enc -e -aes-256-cbc -K " + Hex(key) + " -iv " + Hex(iv) +
                             " -in " + testtools::Write(dir, "plain.txt", text) + " | openssl base64 -A");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(GameTools::AesEncryptor_Base64(text, key, iv), run.output);
  }
}

TEST(GameToolsAes, sizes_determinism_and_refused_key_sizes) {
  const std::string iv = "0123456789abcdef";
  // Empty text still becomes one 16-byte padding block, and Base64 turns 16 bytes into 24
  // characters.
  EXPECT_EQ(GameTools::AesEncryptor_Base64("", std::string(32, 'k'), iv).size(), 24u);
  EXPECT_EQ(GameTools::AesEncryptor_Base64("t", std::string(32, 'k'), iv),
            GameTools::AesEncryptor_Base64("t", std::string(32, 'k'), iv));
  EXPECT_NO_THROW(GameTools::AesEncryptor_Base64("t", std::string(16, 'k'), iv));
  EXPECT_NO_THROW(GameTools::AesEncryptor_Base64("t", std::string(24, 'k'), iv));
  EXPECT_THROW(GameTools::AesEncryptor_Base64("t", std::string(31, 'k'), iv), crypto::Error);
  EXPECT_THROW(GameTools::AesEncryptor_Base64("t", std::string(32, 'k'), "short"), crypto::Error);
  // A 32-byte key of 16 two-byte characters is 32 UTF-8 bytes: AES-256.
  EXPECT_NO_THROW(GameTools::AesEncryptor_Base64("t", std::string(16, 'k') + "éééééééé", iv));
}

TEST(GameToolsBundle, encrypted_length_is_the_plain_length_padded_to_the_next_block) {
  // Padding adds 1 to 8 bytes, giving (n / 8 + 1) * 8: 13 becomes 16, and 16 becomes 24.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {13, 16}, {16, 24}};
  for (const auto& [plain, encrypted] : sizes)
    EXPECT_EQ(GameTools::AssetBundleEncrypt(Pattern(plain)).size(), encrypted) << plain;
}

TEST(GameToolsBundle, decrypting_gives_back_every_length_exactly_and_encryption_is_fixed) {
  for (std::size_t length = 0; length <= 70; ++length) {
    const Bytes plain = Pattern(length, static_cast<std::uint32_t>(length));
    const Bytes cipher = GameTools::AssetBundleEncrypt(plain);
    EXPECT_EQ(GameTools::AssetBundleDecrypt(cipher), plain) << length;
    EXPECT_EQ(GameTools::AssetBundleEncrypt(plain), cipher) << length;
  }
}

TEST(GameToolsBundle, matches_the_openssl_command_line_under_the_deployment_key_and_iv) {
  testtools::TempDir dir;
  const Bytes plain = Pattern(1000);
  // OpenSSL 3 keeps single DES in its legacy provider, and naming one provider stops the default
  // from loading by itself, so both are named.
  const auto run = RunTool("openssl enc -e -des-cbc -provider legacy -provider default -K " +
                           Hex(GameTools::key()) + " -iv " + Hex(GameTools::iv()) + " -in " +
                           testtools::Write(dir, "plain.bin", plain) + " -out " + testtools::PathOf(dir, "bundle.bin"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(GameTools::AssetBundleEncrypt(plain), testtools::Read(dir, "bundle.bin"));
  EXPECT_EQ(GameTools::AssetBundleDecrypt(testtools::Read(dir, "bundle.bin")), plain);
}

TEST(GameToolsBundle, files_that_are_not_its_output_raise_the_cipher_error) {
  // 20 bytes encrypt to 24, so the cuts below leave 15, 0 and 16 bytes; the last is whole blocks
  // and fails only at the padding check.
  const Bytes cipher = GameTools::AssetBundleEncrypt(Pattern(20));
  const Bytes refused[] = {
      Bytes(cipher.begin(), cipher.begin() + 15),  // length 15
      Bytes(),                                     // empty file
      Bytes(cipher.begin(), cipher.end() - 8),     // last block cut: no padding at the end
  };
  for (const auto& file : refused)
    EXPECT_THROW(GameTools::AssetBundleDecrypt(file), crypto::Error) << file.size();
}

}  // namespace
