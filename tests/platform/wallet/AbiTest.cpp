/*
 * Checks the ABI encoder by comparing its output with hex texts assembled word by word.
 * EncodeCallHex takes a function signature and a JSON array of parameters and gives the four-byte
 * selector followed by 32-byte words. Other tests call ParseType and EncodeParameters for single
 * values, or ParseFunction for the canonical signature and its selector. The two rejection tables
 * look for a fragment of the exception's message, so rewording a message can fail them.
 */
#include "platform/wallet/Abi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wallet::InvalidInput;
namespace abi = wallet::abi;

// One 32-byte word: `hex` left-padded with zeros (numbers) or right-padded (bytes and texts).
std::string Left(const std::string& hex) { return std::string(64 - hex.size(), '0') + hex; }
// Both helpers need at most 64 hex digits, because 64 - size is unsigned and wraps to a huge count
// beyond that. Left("45") is 62 zeros and then 45, while Right("616263") is the six digits and
// then 58 zeros.
std::string Right(const std::string& hex) { return hex + std::string(64 - hex.size(), '0'); }

// The words follow the encoded order: first the heads, holding static values or byte offsets, then
// the data those offsets lead to.
struct Example {
  const char* signature;
  const char* parameters;
  std::vector<std::string> words;  // after the selector
  const char* selector;
};

// The worked examples published with the Solidity documentation's description of the ABI.
TEST(AbiEncoding, matches_the_published_worked_examples) {
  // Offsets count bytes from the start of the enclosing block. In sam, 0x60 is 96, past three head
  // words, and 0xa0 is 160, which adds the length and data words of the bytes value. In g, 0x140
  // is 320: two heads plus the eight words of the first array. Offsets inside an array count from
  // just after its length word, so the inner 0xa0 skips two offsets and the three words of [1, 2].
  const std::vector<Example> examples = {
      {"baz(uint32,bool)", R"([69, true])", {Left("45"), Left("1")}, "cdcd77c0"},
      {"bar(bytes3[2])", R"([["0x616263", "0x646566"]])", {Right("616263"), Right("646566")}, "fce353f6"},
      {"sam(bytes,bool,uint256[])",
       R"(["0x64617665", true, [1, 2, 3]])",
       {Left("60"), Left("1"), Left("a0"), Left("4"), Right("64617665"), Left("3"), Left("1"), Left("2"), Left("3")},
       "a5643bf2"},
      {"f(uint256,uint32[],bytes10,bytes)",
       R"(["0x123", ["0x456", "0x789"], "0x31323334353637383930", "0x48656c6c6f2c20776f726c6421"])",
       {Left("123"), Left("80"), Right("31323334353637383930"), Left("e0"), Left("2"), Left("456"), Left("789"),
        Left("d"), Right("48656c6c6f2c20776f726c6421")},
       "8be65246"},
      {"g(uint256[][],string[])",
       R"([[[1, 2], [3]], ["one", "two", "three"]])",
       {Left("40"), Left("140"), Left("2"), Left("40"), Left("a0"), Left("2"), Left("1"), Left("2"), Left("1"),
        Left("3"), Left("3"), Left("60"), Left("a0"), Left("e0"), Left("3"), Right("6f6e65"), Left("3"),
        Right("74776f"), Left("5"), Right("7468726565")},
       "2289b18c"},
  };
  for (const auto& example : examples) {
    std::string expected = std::string("0x") + example.selector;
    for (const auto& word : example.words) expected += word;
    EXPECT_EQ(abi::EncodeCallHex(example.signature, example.parameters), expected) << example.signature;
  }
}

// The checksummed address comes out in lower case, left-padded like a number. The amount, 10^18,
// is passed as a decimal text and becomes de0b6b3a7640000.
TEST(AbiEncoding, transfer_call_is_selector_address_and_amount) {
  EXPECT_EQ(abi::EncodeCallHex("transfer(address,uint256)",
                               R"(["0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "1000000000000000000"])"),
            "0xa9059cbb" + Left("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed") + Left("de0b6b3a7640000"));
}

TEST(AbiEncoding, signed_integers_are_twos_complement_at_their_limits) {
  const std::string ones(64, 'f');
  struct Case {
    const char* type;
    const char* value;
    std::string word;
  };
  // Negative values are sign-extended over the whole 32-byte word: int8 -128 is 31 bytes of ff and
  // then 80, and the int64 minimum is 24 bytes of ff before its own eight. Values beyond 64 bits
  // are quoted, since a JSON number of that size would lose digits. Minus zero must give the plain
  // zero word.
  const std::vector<Case> cases = {
      {"int8", "-1", ones},
      {"int8", "-128", std::string(62, 'f') + "80"},
      {"int8", "127", Left("7f")},
      {"int256", "\"-0x8000000000000000000000000000000000000000000000000000000000000000\"", "8" + std::string(63, '0')},
      {"int64", "-9223372036854775808", std::string(48, 'f') + "8000000000000000"},
      {"uint256", "\"115792089237316195423570985008687907853269984665640564039457584007913129639935\"", ones},
      {"uint64", "18446744073709551615", Left("ffffffffffffffff")},
      {"int16", "\"-0\"", Left("0")},
  };
  for (const auto& c : cases) {
    const auto type = abi::ParseType(c.type);
    // The brackets turn the value into a one-element parameter list, matching the span over a
    // single type. No selector is involved, so the result is compared with one word.
    EXPECT_EQ(wallet::ToHex(abi::EncodeParameters(std::span(&type, 1), nlohmann::json::parse(std::string("[") + c.value + "]"))),
              "0x" + c.word)
        << c.type << " " << c.value;
  }
}

TEST(AbiEncoding, static_tuples_are_inline_and_dynamic_tuples_sit_behind_an_offset) {
  // Dropping ten characters removes "0x" and the selector's eight digits.
  EXPECT_EQ(abi::EncodeCallHex("f((uint256,bool),uint8)", R"([[5, true], 7])").substr(10),
            Left("5") + Left("1") + Left("7"));
  // The first word, 0x20, leads to the tuple. Inside it offsets restart at the tuple's own
  // beginning, so 0x40 skips the number and the offset itself to reach the string's length. In the
  // fixed array below there is no count word, and 0x80 skips two offsets plus the two words of
  // "a".
  EXPECT_EQ(abi::EncodeCallHex("f((uint256,string))", R"([[5, "ab"]])").substr(10),
            Left("20") + Left("5") + Left("40") + Left("2") + Right("6162"));
  // A fixed array of a dynamic type is dynamic itself: an offset, then the items' offsets.
  EXPECT_EQ(abi::EncodeCallHex("f(string[2])", R"([["a", "b"]])").substr(10),
            Left("20") + Left("40") + Left("80") + Left("1") + Right("61") + Left("1") + Right("62"));
}

TEST(AbiSignature, reads_names_locations_and_modifiers_into_the_canonical_form) {
  struct Case {
    const char* signature;
    const char* canonical;
  };
  // Canonical form expands uint and int to 256 bits, drops the word tuple, and leaves out names,
  // data locations, modifiers and return types. The selector is hashed from this text, so a
  // leftover alias or space would address a different function.
  for (const Case& c : std::vector<Case>{
           {"transfer(address to, uint amount)", "transfer(address,uint256)"},
           {"function f((uint,bytes)[2] memory x, int y) external payable returns (bool ok)", "f((uint256,bytes)[2],int256)"},
           {"  g( tuple(int8,bool)[] calldata , bytes32 )", "g((int8,bool)[],bytes32)"},
           {"noArgs()", "noArgs()"},
           {"nested(uint8[][3][])", "nested(uint8[][3][])"},
           {"pay(address payable to, string memory note, bytes calldata)", "pay(address,string,bytes)"},
       }) {
    EXPECT_EQ(abi::ParseFunction(c.signature).Canonical(), c.canonical) << c.signature;
  }
  // Parameter names have no influence: this is the same a9059cbb as in the unnamed transfer
  // signature above.
  EXPECT_EQ(abi::ParseFunction("transfer(address to, uint256 amount)").Selector(),
            (std::array<std::uint8_t, 4>{0xa9, 0x05, 0x9c, 0xbb}));
}

TEST(AbiSignature, unknown_type_names_and_malformed_signatures_are_rejected_with_the_reason) {
  struct Case {
    std::string signature;
    const char* fragment;
  };
  // Integer widths must be multiples of 8 up to 256 without a leading zero, and fixed bytes run
  // from 1 to 32. Two lengths of 16777216 multiply to 2^48 items, which must be refused from the
  // signature alone. The last case nests 40 parentheses to reach the depth limit.
  const std::vector<Case> cases = {
      {"f(uint7)", "unknown type name \"uint7\""},
      {"f(uint264)", "unknown type name"},
      {"f(bytes33)", "unknown type name"},
      {"f(bytes0)", "unknown type name"},
      {"f(uint08)", "unknown type name"},
      {"f(fixed128x18)", "unknown type name \"fixed128x18\""},
      {"f(adress)", "unknown type name \"adress\""},
      {"f(uint256", "expected ')'"},
      {"f(uint256[)", "missing its ']'"},
      {"f(uint256[0])", "bad array length"},
      {"f(uint256[-1])", "bad array length"},
      {"f(uint256,)", "a type is missing"},
      {"(uint256)", "a function name is missing"},
      {"f(uint256) view extra", "unexpected text"},
      {"f(address uint256)", "\"uint256\" is a type, not a parameter name"},
      {"f(bytes memory tuple)", "\"tuple\" is a type"},
      {"transfer(address to amount)", "expected ')'"},
      {"f(uint256 1st)", "cannot start with a digit"},
      {"f(uint256[16777216][16777216])", "type too large"},
      {"f(" + std::string(40, '(') + "bool" + std::string(40, ')') + ")", "nested too deeply"},
  };
  for (const auto& c : cases) {
    // Only InvalidInput is caught, so an exception of another type escapes and fails the test.
    try {
      abi::ParseFunction(c.signature);
      ADD_FAILURE() << c.signature << " was accepted";
    } catch (const InvalidInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << c.signature << ": " << e.what();
    }
  }
}

TEST(AbiEncoding, parameters_that_do_not_fit_the_signature_are_rejected_naming_the_parameter) {
  struct Case {
    const char* signature;
    const char* parameters;
    const char* fragment;
  };
  // The path in a message counts parameters from 1 but components and items from 0. "parameter
  // 1.1[1]" is therefore the first parameter, its second component and that array's second item,
  // here "x". The unquoted 100000000000000000000 exceeds 64 bits, so the JSON parser makes it a
  // floating-point number and it is refused as not an integer. A range failure needs a value just
  // outside the type, such as 128 or -129 for int8.
  const std::vector<Case> cases = {
      {"f(address)", R"(["0x123"])", "parameter 1 (address): invalid address"},
      {"f(uint8)", "[256]", "parameter 1 (uint8): value 256 does not fit"},
      {"f(uint8)", "[-1]", "negative value"},
      {"f(int8)", "[128]", "does not fit"},
      {"f(int8)", "[-129]", "does not fit"},
      {"f(uint256)", "[1.5]", "not an integer"},
      {"f(uint256)", "[100000000000000000000]", "not an integer"},
      {"f(uint256)", R"(["12abc"])", "not a non-negative integer"},
      {"f(uint256)", R"([""])", "not an integer"},
      {"f(bool)", "[1]", "expected true or false"},
      {"f(bytes3)", R"(["0x6162"])", "expected 3 bytes, got 2"},
      {"f(bytes)", R"(["abc"])", "not a 0x-prefixed hex text"},
      {"f(string)", "[5]", "expected a text"},
      {"f(uint256[2])", "[[1]]", "expected 2 items, got 1"},
      {"f(uint256[])", "[1]", "expected a JSON array"},
      {"f(bool,(uint8,bool))", "[true, [1]]", "parameter 2 ((uint8,bool)): expected 2 components"},
      {"f(uint32[])", "[[1, 5000000000]]", "parameter 1[1] (uint32): value 5000000000 does not fit"},
      {"f((uint8,address[]))", R"([[1, ["0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "x"]]])", "parameter 1.1[1] (address)"},
      {"f(uint256,bool)", "[1]", "expected 2 parameters, got 1"},
      {"f(uint256)", R"({"a": 1})", "parameters must be a JSON array"},
      {"f(uint256)", "[1", "not a JSON text"},
  };
  for (const auto& c : cases) {
    try {
      // Signature and parameters are both read in this call, so the signatures in the table have
      // to be valid for the failure to come from the parameters.
      abi::EncodeCallHex(c.signature, c.parameters);
      ADD_FAILURE() << c.signature << " " << c.parameters << " was accepted";
    } catch (const InvalidInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos)
          << c.signature << " " << c.parameters << ": " << e.what();
    }
  }
}

}  // namespace
