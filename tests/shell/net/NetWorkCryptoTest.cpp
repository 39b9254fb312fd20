/*
 * Checks how NetWork derives a DES key from a device identifier, encrypts with DES, and wraps the
 * derived key with RSA. The identifier becomes an eight-character key that is stored in
 * GameConfig, and RSAEncrypt encrypts that key under the public key text also held there. The
 * tests that use this shared state run on an engine fixture and set the identifier and RSA key
 * before the call; the plain DES tests pass their key as an argument. Results are compared with
 * the openssl command line and a Python script using the cryptography package.
 */
#include "shell/net/NetWork.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameConfig.h"
#include "support/EngineFixture.h"
#include "support/ToolRunner.h"

namespace {

using testtools::RunTool;

// GameConfig, where the DES key is stored, and the device identifier both need an engine.
using NetWorkDesKey = testing_support::EngineFixture;
using NetWorkDevice = testing_support::EngineFixture;
using NetWorkRsa = testing_support::EngineFixture;

TEST_F(NetWorkDesKey, derives_eight_ascii_characters_cyclically_and_stores_them) {
  // Characters are replaced by '?' before the cycling, so the four-byte character followed by "xy"
  // repeats as the three characters "?xy". The literal with \xff is split because the following
  // 'c' would otherwise be read as part of the hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "abcabcab"},
      {"a", "aaaaaaaa"},
      {"12345678", "12345678"},
      {"0123456789abcdef0123456789abcdef", "01234567"},
      {"d\xc3\xa9vice-42", "d?vice-4"},         // a two-byte character becomes one '?'
      {"\xf0\x9f\x98\x80xy", "?xy?xy?x"},       // so does a four-byte one
      {"ab\xff" "c", "ab?cab?c"},               // and a byte that is not UTF-8
      {"abcdefgh\xc3\xa9", "abcdefgh"},         // beyond the first 8 it does not matter
  };
  for (const auto& [identifier, key] : cases) {
    SCOPED_TRACE(identifier);
    EXPECT_EQ(NetWork::GenerateDesKey(identifier), key);
    // Storing is a side effect of deriving; neighbouring rows have different keys, so a value left
    // over from the row before would fail here.
    EXPECT_EQ(GameConfig::self().DesKey, key);
    EXPECT_EQ(NetWork::GenerateDesKey(identifier), key);  // a function of the device
  }
}

TEST_F(NetWorkDevice, des_key_comes_from_the_engine_device_identifier) {
  engine.GetDevice().deviceId = "abc";
  EXPECT_EQ(NetWork::GenerateDesKey(), "abcabcab");
  EXPECT_EQ(GameConfig::self().DesKey, "abcabcab");
}

TEST_F(NetWorkDevice, empty_identifier_raises_an_error_and_keeps_the_stored_key) {
  // "previous" has exactly eight ASCII characters and so derives to itself, which lets the last
  // check compare with the same word.
  NetWork::GenerateDesKey("previous");
  engine.GetDevice().deviceId.clear();
  // An empty identifier has no characters to cycle through; the error must come before the store,
  // or the earlier key would be lost.
  EXPECT_THROW(NetWork::GenerateDesKey(), std::invalid_argument);
  EXPECT_THROW(NetWork::GenerateDesKey(""), std::invalid_argument);
  EXPECT_EQ(GameConfig::self().DesKey, "previous");
}

TEST(NetWorkDes, matches_the_openssl_command_line_with_the_deployment_iv) {
  testtools::TempDir dir;
  const std::string key = "k3y-4ab!";
  // "8 bytes!" fills one block and is padded to two; the last text holds multi-byte characters,
  // which are encrypted as their UTF-8 bytes.
  const std::string texts[] = {"", "x", "8 bytes!", R"({"UserID":"u","UserKey":"k"})", "Grüße, 世界"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // DesEncrypt takes no IV argument, so equal output also shows that it uses the desIv setting.
    // The -A option keeps the Base64 on one line, as DesEncrypt returns it.
    const auto run = RunTool(
        "openssl enc -e -des-cbc -provider legacy -provider default -K " +
        crypto::HexEncode(crypto::AsBytes(key)) + " -iv " +
        crypto::HexEncode(crypto::AsBytes(DeploymentSettings::Current().desIv)) + " -in " +
        testtools::Write(dir, "plain.txt", text) + " | openssl base64 -A");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(NetWork::DesEncrypt(text, key), run.output);
  }
}

TEST(NetWorkDes, text_and_byte_forms_agree_and_decrypt_back) {
  const std::string key = "abcabcab";
  // Eight bytes of padding alone make 12 Base64 characters.
  EXPECT_EQ(NetWork::DesEncrypt(std::string(), key).size(), 12u);  // one padded block
  EXPECT_EQ(NetWork::DesEncrypt("same", key), NetWork::DesEncrypt("same", key));
  const std::string texts[] = {"", "1234567", "12345678", "Grüße", "a longer record of text"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::string cipher = NetWork::DesEncrypt(text, key);
    EXPECT_EQ(NetWork::DesEncrypt(bytes, key), cipher);
    // The length counts bytes, not characters: "Grüße" is 7 bytes and fits one block, while
    // "12345678" is 8 and needs two.
    EXPECT_EQ(crypto::Base64Decode(cipher).size(), (text.size() / 8 + 1) * 8);
    EXPECT_EQ(NetWork::DesDecrypt(cipher, key), bytes);
  }
  // A key character outside ASCII is taken as '?'.
  EXPECT_EQ(NetWork::DesEncrypt("x", "abcdefg\xc3\xa9"), NetWork::DesEncrypt("x", "abcdefg?"));
}

TEST(NetWorkDes, bad_keys_and_ciphertexts_raise_errors) {
  // "payload" is 7 bytes, so this is one block, or 12 Base64 characters; dropping the last one
  // below leaves 11, which is not a multiple of four.
  const std::string good = NetWork::DesEncrypt("payload", "abcabcab");
  const std::pair<std::string, std::string> refused[] = {
      {good, "abcabca"},                                                 // 7-byte key
      {good, "abcabcabc"},                                               // 9-byte key
      {good, ""},                                                        // no key
      {"not base64!", "abcabcab"},                                       // not Base64
      {good.substr(0, good.size() - 1), "abcabcab"},                     // broken Base64
      {crypto::Base64Encode(std::vector<std::uint8_t>(7, 1)), "abcabcab"},   // not whole blocks
      {crypto::Base64Encode(std::vector<std::uint8_t>(15, 1)), "abcabcab"},  // not whole blocks
      {"", "abcabcab"},                                                  // nothing
      {good, "zyxwvuts"},                                                // wrong key: bad padding
  };
  // DES has no integrity check, so a wrong key shows only through bad padding, and roughly one
  // wrong key in 256 would pass by chance. After changing the payload, the keys or the IV, the
  // wrong-key row may need another key.
  for (const auto& [cipher, key] : refused) {
    SCOPED_TRACE(cipher + " / " + key);
    EXPECT_THROW(NetWork::DesDecrypt(cipher, key), crypto::Error);
  }
  EXPECT_THROW(NetWork::DesEncrypt("x", "short"), crypto::Error);
}

// Generated on the first call and then shared, so the public key given to RSAEncrypt and the
// private key used to decrypt belong to the same pair.
const crypto::RsaPrivateKey& ServiceKey() {
  static const crypto::RsaPrivateKey key = crypto::RsaPrivateKey::Generate(1024);
  return key;
}

TEST_F(NetWorkRsa, wraps_the_device_des_key_for_the_holder_of_the_private_key) {
  engine.GetDevice().deviceId = "0123456789abcdef0123456789abcdef";
  // RSAEncrypt takes no arguments: it finds the public key here, as XML text, and the identifier
  // on the engine's device.
  GameConfig::self().RsaKey = ServiceKey().PublicKey().ToXml();
  const std::string first = NetWork::RSAEncrypt();
  const std::string second = NetWork::RSAEncrypt();
  // Base64 writes 4 characters for each started group of 3 bytes: 128 bytes make 43 groups, hence
  // 172.
  EXPECT_EQ(first.size(), 172u);  // 128 bytes of a 1024-bit modulus
  EXPECT_NE(first, second);       // random padding
  // No call to GenerateDesKey is made here; the stored key is there because RSAEncrypt derived it.
  const std::string desKey = GameConfig::self().DesKey;
  ASSERT_EQ(desKey, "01234567");
  EXPECT_EQ(crypto::ToText(ServiceKey().DecryptPkcs1v15(crypto::Base64Decode(first))), desKey);

  // A public implementation decrypts it with the matching private key and finds the DES key.
  testtools::TempDir dir;
  // The script reads the key and ciphertext from the files named by its arguments and writes no
  // newline after the result, so its output can be compared directly.
  const std::string script = testtools::Write(dir, "decrypt.py", std::string(R"(import base64, sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
key = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), password=None)
cipher = base64.b64decode(open(sys.argv[2]).read(), validate=True)
sys.stdout.write(key.decrypt(cipher, padding.PKCS1v15()).decode("ascii"))
)"));
  // The second ciphertext goes to Python, the first having been decrypted above. Joining stderr to
  // the output lets a Python error appear in the failure message.
  const auto run = RunTool(std::string(testtools::kPython) + " " + script + " " +
                           testtools::Write(dir, "key.pem", ServiceKey().ToPem()) + " " +
                           testtools::Write(dir, "cipher.txt", second) + " 2>&1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, desKey);
}

TEST_F(NetWorkRsa, missing_or_malformed_key_text_raises_an_error) {
  // The identifier is valid, so the failure must come from the key text; an empty one would raise
  // std::invalid_argument instead.
  engine.GetDevice().deviceId = "device";
  const std::string modulus = crypto::Base64Encode(ServiceKey().PublicKey().Modulus());
  // In turn: no text, text that is not XML, a key without an exponent, and a key whose root
  // element is never closed. The last two carry a real modulus, so only their structure is at
  // fault.
  for (const std::string& text :
       {std::string(), std::string("MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC"),
        "<RSAKeyValue><Modulus>" + modulus + "</Modulus></RSAKeyValue>",
        "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>AQAB</Exponent>"}) {
    SCOPED_TRACE(text);
    GameConfig::self().RsaKey = text;
    EXPECT_THROW(NetWork::RSAEncrypt(), crypto::Error);
  }
}

}  // namespace
