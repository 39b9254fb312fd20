/*
 * Checks the wallet's text and byte encodings against known values: Keccak-256 digests, hex texts,
 * checksummed addresses and 256-bit quantities. The parsers return results, which ValueOf unwraps
 * where the text is valid and ok() tests where it must be refused. Digests and quantities are
 * turned back into hex text before comparison, so those checks cover the formatter along with the
 * hash or parser.
 */
#include "platform/wallet/Encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ResultValue.h"

namespace {

using wallet::InvalidInput;

// Keccak-256 pads differently from the standardized SHA3-256, so these digests also tell the two
// apart.
TEST(Keccak256, empty_input_and_transfer_signature_give_their_known_digests) {
  EXPECT_EQ(wallet::ToHex(wallet::Keccak256("")),
            "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(wallet::ToHex(wallet::Keccak256("transfer(address,uint256)")),
            "0xa9059cbb2ab09eb219583f4a59a5d0623ade346d962bcd4e46b11da047c9049b");
}

// The padding lands in the first block, in the rate's last byte alone (0x01 and 0x80 meet), in a
// block of its own, and after a block absorbed whole (the standard 0xa3 test messages).
TEST(Keccak256, inputs_around_the_block_size_give_their_known_digests) {
  // A block takes 136 bytes. With 135 one byte is left, and it holds 0x01 | 0x80 = 0x81. With 136
  // none is left, so the padding fills a second block, and with 200 the second block starts with
  // the remaining 64 bytes.
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {std::string(135, '\xa3'), "0x3d28d08c3dacab77392064a939f3e7f8d03f2e02e2c664ac08a05f63ac652626"},
      {std::string(136, '\xa3'), "0xb82d89d96e5575d11a9e1f4cabb2a45e60899e69a19a724cd796bdcf13511018"},
      {std::string(200, '\xa3'), "0x3a57666b048777f2c953dc4456f45a2588e1cb6f2da760122d530ac2ce607d4a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wallet::ToHex(wallet::Keccak256(c.input)), c.digest) << c.input.size() << " bytes";
    // The byte and text overloads must agree. 0xa3 is negative where char is signed, so a
    // sign-extending conversion would show up here.
    const wallet::Bytes bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(wallet::Keccak256(bytes), wallet::Keccak256(c.input)) << c.input.size() << " bytes";
  }
}

TEST(Hex, round_trips_and_rejects_malformed_texts) {
  EXPECT_EQ(ValueOf(wallet::ParseHex("0x00ff10")), (wallet::Bytes{0x00, 0xff, 0x10}));
  EXPECT_EQ(ValueOf(wallet::ParseHex("0xABcd")), (wallet::Bytes{0xab, 0xcd}));
  // The prefix alone is a valid empty byte string, while a text without it is refused below.
  EXPECT_TRUE(ValueOf(wallet::ParseHex("0x")).empty());
  EXPECT_EQ(wallet::ToHex(wallet::Bytes{0x00, 0xab}), "0x00ab");
  // In order: no text, no prefix, an odd number of digits, letters outside hex, and a trailing
  // space.
  for (const char* bad : {"", "00ff", "0x0", "0xzz", "0x12 "}) EXPECT_FALSE(wallet::ParseHex(bad).ok()) << bad;
}

// Checksummed addresses published with EIP-55.
TEST(Address, checksum_matches_the_published_examples_and_a_wrong_checksum_is_rejected) {
  for (const char* address : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                              "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    // Parsing accepts the mixed case only if its checksum is right, and formatting must then
    // rebuild the same capitals from the bytes alone.
    EXPECT_EQ(wallet::ChecksumAddress(ValueOf(wallet::ParseAddress(address))), address);
  }
  // All lower or all upper case carries no checksum and is accepted; mixed case must be right.
  EXPECT_TRUE(wallet::ParseAddress("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed").ok());
  EXPECT_TRUE(wallet::ParseAddress("0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED").ok());
  // The first published address with only its last letter changed from d to D.
  EXPECT_FALSE(wallet::ParseAddress("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD").ok());
}

TEST(Address, reads_the_ronin_form_and_rejects_malformed_texts) {
  // The "ronin:" prefix takes the place of "0x"; the 40 digits after it mean the same address.
  EXPECT_EQ(ValueOf(wallet::ParseAddress("ronin:5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")),
            ValueOf(wallet::ParseAddress("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")));
  // Besides missing prefixes and digits, these have 38 and 42 digits where 40 are needed, and one
  // has a g among them.
  for (const char* bad : {"", "0x", "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "0x5aaeb6053f3e94c9b9a09f33669435e7ef1bea",
                          "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed00", "0xgaaeb6053f3e94c9b9a09f33669435e7ef1beaed"}) {
    EXPECT_FALSE(wallet::ParseAddress(bad).ok()) << bad;
  }
}

TEST(Quantity, reads_decimal_and_hex_up_to_256_bits) {
  // Empty text counts as zero, though a bare "0x" is refused at the end of this test.
  EXPECT_EQ(wallet::ToQuantity(ValueOf(wallet::ParseQuantity(""))), "0x0");
  EXPECT_EQ(wallet::ToQuantity(ValueOf(wallet::ParseQuantity("0"))), "0x0");
  EXPECT_EQ(wallet::ToQuantity(ValueOf(wallet::ParseQuantity("1000000000000000000"))), "0xde0b6b3a7640000");
  // Leading zeros are dropped on output: 0x00ff comes back as 0xff.
  EXPECT_EQ(wallet::ToQuantity(ValueOf(wallet::ParseQuantity("0x00ff"))), "0xff");
  // This is 2^256 - 1, the largest value that fits, written as 64 f digits in hex. Its last digit
  // is 5, so putting 6 there gives the first value that must be refused.
  const std::string max = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  EXPECT_EQ(wallet::ToQuantity(ValueOf(wallet::ParseQuantity(max))), "0x" + std::string(64, 'f'));
  EXPECT_FALSE(wallet::ParseQuantity(max.substr(0, max.size() - 1) + "6").ok());  // 2^256
  // The same 2^256 in hex: a 1 followed by 64 zeros, one digit too many.
  EXPECT_FALSE(wallet::ParseQuantity("0x1" + std::string(64, '0')).ok());
  for (const char* bad : {"-1", "1.5", "1e18", "0x", "12a", " 1"}) EXPECT_FALSE(wallet::ParseQuantity(bad).ok()) << bad;
}

}  // namespace
