#include "platform/json/PullReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Passes over a whole text as a caller that wants none of it would; false when it is refused.
bool Accepts(const std::string& text) {
  try {
    json::PullReader reader(text);
    // Skipping still has to check the syntax; the malformed texts below are refused although
    // nobody asks for their values.
    reader.Skip();
    // Finish catches what follows a complete value: in "[1] [2]" the first array is fine and only
    // the rest makes the text wrong.
    reader.Finish();
    return true;
  } catch (const json::ReadError&) {
    return false;
  }
}

TEST(PullReader, reads_values_in_document_order_with_escapes_decoded_and_unwanted_values_passed_over) {
  const std::string text =
      " { \"skip\" : {\"a\":[1,-2.5e+3,true,null,{\"b\":[]}],\"c\":\"\\u0041\"},\n"
      "   \"name\":\"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ \\/ \\n\",\"plain\":\"\xc3\xa9t\xc3\xa9\","
      "   \"size\":18446744073709551615, \"zero\":0, \"flags\":[true,false], \"empty\":[] } ";
  json::PullReader reader(text);
  EXPECT_EQ(reader.Peek(), json::PullReader::Kind::Object);
  reader.BeginObject();
  std::vector<std::string> keys;
  std::string name, plain;
  // Starting zero at 1 makes sure that the 0 found later was really read.
  std::uint64_t size = 0, zero = 1;
  std::vector<bool> flags;
  int emptyElements = 0;
  for (std::string_view key; reader.NextKey(key);) {
    keys.emplace_back(key);
    if (key == "name") {
      name = reader.ReadString();
    } else if (key == "plain") {
      plain = reader.ReadString();
    } else if (key == "size") {
      size = reader.ReadUnsigned();
    } else if (key == "zero") {
      zero = reader.ReadUnsigned();
    } else if (key == "flags") {
      reader.BeginArray();
      while (reader.NextElement()) flags.push_back(reader.ReadBool());
    } else if (key == "empty") {
      reader.BeginArray();
      while (reader.NextElement()) ++emptyElements, reader.Skip();
    } else {
      // The key skip lands here. Its nested object is passed over whole, so the inner keys a, b
      // and c never show up in keys.
      reader.Skip();
    }
  }
  reader.Finish();
  EXPECT_EQ(keys, (std::vector<std::string>{"skip", "name", "plain", "size", "zero", "flags", "empty"}));
  EXPECT_EQ(name, "caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\ / \n");
  EXPECT_EQ(plain, "\xc3\xa9t\xc3\xa9");
  // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more is refused in a test
  // below.
  EXPECT_EQ(size, UINT64_MAX);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(emptyElements, 0);
}

TEST(PullReader, malformed_text_is_refused) {
  const std::vector<std::string> texts{
      "",
      "   ",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "[1 2]",
      "[01]",
      "[1.]",
      "[-]",
      "[1e]",
      "[+1]",
      "[tru]",
      "[nul]",
      "[\"open]",
      "[\"tab\there\"]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"\\ud800\"]",         // a high surrogate alone
      "[\"\\udc00\"]",         // a low surrogate alone
      "[\"\xc0\x80\"]",        // an overlong form
      "[\"\xed\xa0\x80\"]",    // a surrogate in UTF-8
      "[\"\xf4\x90\x80\x80\"]",  // above U+10FFFF
      "[\"\xe2\x82\"]",        // cut short
      "[1] [2]",
      "{} x",
      "[" + std::string(json::PullReader::kMaxDepth + 1, '[') + std::string(json::PullReader::kMaxDepth + 1, ']') + "]",
  };
  for (const auto& text : texts) EXPECT_FALSE(Accepts(text)) << text;
  // Nesting of exactly kMaxDepth still passes, which keeps the limit from creeping down. The last
  // malformed text goes two levels deeper, counting its outer pair.
  EXPECT_TRUE(Accepts(std::string(json::PullReader::kMaxDepth, '[') + std::string(json::PullReader::kMaxDepth, ']')));
}

// Plain runs of a string are passed over several bytes at a time: every byte that ends such a run
// (a quote, an escape, a control character, a multi-byte sequence) must be found wherever it falls
// in the run, at each offset within and across those steps.
TEST(PullReader, a_byte_that_ends_a_plain_run_is_found_at_every_offset) {
  struct Case {
    const char* what;
    std::string inserted;  // placed at the offset
    bool accepted;
    std::string decoded;  // what the inserted bytes read as
  };
  const Case cases[] = {
      {"an escaped quote", "\\\"", true, "\""},
      {"an escape", "\\n", true, "\n"},
      {"a two-byte sequence", "\xc3\xa9", true, "\xc3\xa9"},
      {"a control character", "\x01", false, ""},
      {"a tab", "\t", false, ""},
      {"an invalid byte", "\xff", false, ""},
      {"the closing quote", "\"", true, ""},
  };
  for (const auto& c : cases) {
    for (std::size_t offset = 0; offset < 20; ++offset) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
      const std::string before(offset, 'a'), after(19 - offset, 'b');
      const std::string text = "[\"" + before + c.inserted + after + "\"]";
      if (c.inserted == "\"") {
        EXPECT_FALSE(Accepts(text));  // the rest is text after a closed string
        const std::string closed = "\"" + before + "\"";
        json::PullReader reader(closed);
        EXPECT_EQ(reader.ReadString(), before);
        continue;
      }
      EXPECT_EQ(Accepts(text), c.accepted);
      if (!c.accepted) continue;
      json::PullReader reader(text);
      reader.BeginArray();
      ASSERT_TRUE(reader.NextElement());
      EXPECT_EQ(reader.ReadString(), before + c.decoded + after);
    }
  }
}

TEST(PullReader, a_value_of_another_kind_than_the_one_asked_for_is_refused) {
  // Each case gets a reader of its own, since one that has thrown is not used again.
  const auto refused = [](const std::string& text, auto read) {
    json::PullReader reader(text);
    EXPECT_THROW(read(reader), json::ReadError) << text;
  };
  // ReadUnsigned takes plain digits only: 1e3 is refused although it is a whole number, and
  // 18446744073709551616 is 2^64, one too large.
  for (const char* number : {"-1", "1.5", "1e3", "18446744073709551616", "\"7\"", "true"})
    refused(number, [](json::PullReader& r) { return r.ReadUnsigned(); });
  for (const char* text : {"7", "null", "[\"a\"]"}) refused(text, [](json::PullReader& r) { return r.ReadString(); });
  for (const char* text : {"1", "\"true\"", "null"}) refused(text, [](json::PullReader& r) { return r.ReadBool(); });
  refused("[1]", [](json::PullReader& r) { r.BeginObject(); });
  refused("{}", [](json::PullReader& r) { r.BeginArray(); });
}

// The reader accepts exactly the texts a document parser accepts, over mutations of a document
// with every kind of value (nesting stays far below the depth limit).
TEST(PullReader, accepts_what_a_document_parser_accepts) {
  const std::string seed =
      R"({"a":[1,-0.5,2e10,true,false,null],"b":{"c":"d\u00e9\n","e":[]},"f":"\u00e9x","g":{},"h":-0})";
  // A fixed seed and a generator of its own give the same mutations in each run, so a reported
  // difference can be reproduced. The unsigned arithmetic wraps at 32 bits by definition.
  std::uint32_t x = 7;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  int differences = 0, accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    // Makes one to three edits. The loop stops on an empty text, because the modulo by its size
    // would divide by zero.
    for (int edits = 1 + static_cast<int>(next() % 3); edits > 0 && !text.empty(); --edits) {
      const std::size_t at = next() % text.size();
      switch (next() % 4) {
        // The shift takes higher bits, as the low bits of such a generator repeat after few steps.
        case 0: text[at] = static_cast<char>(next() >> 16); break;
        case 1: text.erase(at, 1 + next() % 4); break;
        case 2: text.insert(at, text.substr(next() % text.size(), 1 + next() % 6)); break;
        // 17 is the number of characters in this literal; keep the two in step when adding one.
        default: text[at] = "{}[]\":,0-eE.nt\\/u"[next() % 17]; break;
      }
    }
    const bool expected = nlohmann::json::accept(text);
    accepted += expected ? 1 : 0;
    // The count goes up on each mismatch, but only the first five texts are printed, so a broken
    // reader does not flood the output.
    if (Accepts(text) != expected && ++differences <= 5) ADD_FAILURE() << (expected ? "refused: " : "accepted: ") << text;
  }
  EXPECT_EQ(differences, 0);
  // Both sides of the line are walked.
  EXPECT_GT(accepted, 100);
  // The two bounds make sure the mutations yield enough valid and enough invalid texts; otherwise
  // agreement would prove little.
  EXPECT_LT(accepted, 3900);
}

}  // namespace
