#include "platform/crypto/Keys.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ToolRunner.h"

namespace {

using crypto::Bytes;
using testtools::FromHex;
using testtools::RunTool;

// One key for the whole suite: RSA generation is the slow part.
const crypto::RsaPrivateKey& TestKey() {
  static const crypto::RsaPrivateKey key = crypto::RsaPrivateKey::Generate(1024);
  return key;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(RsaKeyValue, generated_key_round_trips_through_the_text_form_and_decrypts) {
  const auto publicKey = TestKey().PublicKey();
  const std::string xml = publicKey.ToXml();
  EXPECT_TRUE(xml.starts_with("<RSAKeyValue><Modulus>")) << xml;
  EXPECT_NE(xml.find("</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>"), std::string::npos);

  const auto read = crypto::RsaPublicKey::FromXml(xml);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->Modulus(), publicKey.Modulus());
  EXPECT_EQ(read->ToXml(), xml);
  EXPECT_EQ(read->Size(), 128u);
  const Bytes secret{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'};
  const Bytes first = read->EncryptPkcs1v15(secret);
  const Bytes second = read->EncryptPkcs1v15(secret);
  EXPECT_EQ(first.size(), 128u);
  EXPECT_NE(first, second);  // random padding
  EXPECT_EQ(TestKey().DecryptPkcs1v15(first), secret);
  EXPECT_EQ(TestKey().DecryptPkcs1v15(second), secret);
}

TEST(RsaKeyValue, white_space_and_element_order_are_tolerated) {
  const auto publicKey = TestKey().PublicKey();
  std::string modulus = crypto::Base64Encode(publicKey.Modulus());
  // Line breaks inside the Base64, as some writers fold it.
  modulus.insert(64, "\r\n  ");
  modulus.insert(20, "\t");
  const std::string xml = "\n <RSAKeyValue>\n  <Exponent> AQAB </Exponent>\n  <Modulus>" +
                          modulus + "</Modulus>\r\n</RSAKeyValue>\n";
  const auto read = crypto::RsaPublicKey::FromXml(xml);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->ToXml(), publicKey.ToXml());
}

TEST(RsaKeyValue, anything_but_the_one_form_is_refused) {
  const std::string m = crypto::Base64Encode(TestKey().PublicKey().Modulus());
  const std::string good = "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>";
  ASSERT_TRUE(crypto::RsaPublicKey::FromXml(good).ok());
  const std::string refused[] = {
      "",
      "   ",
      "not a key",
      "<RSAKeyValue></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus></RSAKeyValue>",
      "<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent>",
      good + "x",
      good + good,
      "<?xml version=\"1.0\"?>" + good,
      "<!-- key -->" + good,
      "<RSAKeyValue xmlns=\"x\"><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<rsakeyvalue><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent></rsakeyvalue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Modulus>" + m +
          "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent><D>AQAB</D></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Exponent><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "<Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus></Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQA</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQ&amp;B</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m.substr(1) + "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>AAAA</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AAAA</Exponent></RSAKeyValue>",
      "<RSAKeyValue><Modulus>" + m + "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(crypto::RsaPublicKey::FromXml(text).ok());
  }
}

TEST(RsaKeyValue, openssl_generated_key_round_trips_and_decrypts_what_we_encrypt) {
  testtools::TempDir dir;
  const std::string pem = testtools::PathOf(dir, "key.pem");
  ASSERT_EQ(RunTool("openssl genrsa -out " + pem + " 2048 2>/dev/null").exitCode, 0);
  const auto modulusLine = RunTool("openssl rsa -in " + pem + " -noout -modulus");
  ASSERT_EQ(modulusLine.exitCode, 0);

  const auto pemBytes = testtools::Read(dir, "key.pem");
  const auto privateKey = crypto::RsaPrivateKey::FromPem(crypto::ToText(pemBytes));
  ASSERT_TRUE(privateKey.ok()) << privateKey.error();
  const auto read = crypto::RsaPublicKey::FromXml(privateKey->PublicKey().ToXml());
  ASSERT_TRUE(read.ok()) << read.error();
  const crypto::RsaPublicKey& publicKey = *read;
  EXPECT_EQ(modulusLine.output, "Modulus=" + Upper(crypto::HexEncode(publicKey.Modulus())) + "\n");
  EXPECT_EQ(publicKey.Size(), 256u);

  const Bytes secret{'k', 'e', 'y', '1', '2', '3', '4', '5'};
  testtools::Write(dir, "cipher.bin", publicKey.EncryptPkcs1v15(secret));
  const auto run = RunTool("openssl pkeyutl -decrypt -inkey " + pem +
                           " -pkeyopt rsa_padding_mode:pkcs1 -in " + testtools::PathOf(dir, "cipher.bin"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, crypto::ToText(secret));
}

TEST(RsaKeyValue, our_private_key_pem_is_read_by_openssl_and_decrypts_its_output) {
  testtools::TempDir dir;
  const std::string pem = testtools::Write(dir, "key.pem", TestKey().ToPem());
  testtools::Write(dir, "plain.bin", std::string("8 bytes!"));
  const auto run = RunTool("openssl pkeyutl -encrypt -inkey " + pem + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                           testtools::PathOf(dir, "plain.bin") + " -out " + testtools::PathOf(dir, "cipher.bin"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(crypto::ToText(TestKey().DecryptPkcs1v15(testtools::Read(dir, "cipher.bin"))), "8 bytes!");
}

TEST(Rsa, bad_lengths_and_corrupt_ciphertexts_raise_errors) {
  const auto publicKey = TestKey().PublicKey();
  EXPECT_NO_THROW(publicKey.EncryptPkcs1v15(Bytes(117, 1)));
  EXPECT_THROW(publicKey.EncryptPkcs1v15(Bytes(118, 1)), crypto::Error);
  Bytes cipher = publicKey.EncryptPkcs1v15(Bytes(8, 7));
  EXPECT_THROW(TestKey().DecryptPkcs1v15(Bytes(cipher.begin(), cipher.end() - 1)), crypto::Error);
  EXPECT_THROW(TestKey().DecryptPkcs1v15(Bytes(128, 0)), crypto::Error);
  EXPECT_FALSE(crypto::RsaPrivateKey::FromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n").ok());
  EXPECT_FALSE(crypto::RsaPrivateKey::FromPem("").ok());
}

TEST(Ed25519, signs_the_published_vector_and_verifies_only_what_was_signed) {
  // The first test vector of the Ed25519 definition (empty message).
  const auto key = crypto::Ed25519PrivateKey::FromSeed(
      FromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  EXPECT_EQ(crypto::HexEncode(key.PublicKey().Raw()),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const Bytes signature = key.Sign({});
  EXPECT_EQ(crypto::HexEncode(signature),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
            "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

  const auto generated = crypto::Ed25519PrivateKey::Generate();
  const auto publicKey = crypto::Ed25519PublicKey::FromRaw(generated.PublicKey().Raw());
  const Bytes message{'m', 'a', 'n', 'i', 'f', 'e', 's', 't'};
  Bytes signed_ = generated.Sign(message);
  EXPECT_TRUE(publicKey.Verify(message, signed_));
  EXPECT_FALSE(publicKey.Verify(Bytes{'m'}, signed_));
  EXPECT_FALSE(key.PublicKey().Verify(message, signed_));
  EXPECT_FALSE(publicKey.Verify(message, Bytes(signed_.begin(), signed_.end() - 1)));
  signed_[10] ^= 1;
  EXPECT_FALSE(publicKey.Verify(message, signed_));
  EXPECT_EQ(crypto::Ed25519PrivateKey::FromSeed(generated.Seed()).PublicKey().Raw(),
            generated.PublicKey().Raw());
  EXPECT_THROW(crypto::Ed25519PublicKey::FromRaw(Bytes(31, 0)), crypto::Error);
  EXPECT_THROW(crypto::Ed25519PrivateKey::FromSeed(Bytes(33, 0)), crypto::Error);
}

}  // namespace
