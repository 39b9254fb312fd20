/*
 * Reads JSON text into structs and writes structs back to text, comparing both directions with
 * exact values. A struct names its keys and members in a static JsonFields(), and json::Read and
 * json::Write work from that list. Read gives back either a value or an error text: ValueOf
 * unwraps it where success is expected, while ok() and error() are examined where a document must
 * be refused. Sample nests Inner and Point, so one document can exercise scalars, optionals,
 * lists, ordered maps and constructor-built records. The tests share no state and can run in any
 * order.
 */
#include "platform/json/Record.h"

#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// A record filled member by member: an empty object reads as no name and a count of 0, the values
// given here.
struct Inner {
  std::optional<std::string> name;
  int count = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Inner::name), json::Field("count", &Inner::count));
  }
  bool operator==(const Inner&) const = default;
};

// Built only through its constructor, as a record without a default constructor is.
struct Point {
  Point(int x, std::optional<std::string> label) : X(x), Label(std::move(label)) {}
  int X;
  std::optional<std::string> Label;
  static constexpr auto JsonFields() {
    // The fields stand in the order of the constructor's parameters, x then label, so reordering
    // one without the other would mismatch them.
    return json::ConstructorFields(json::Field("X", &Point::X), json::Field("Label", &Point::Label));
  }
  bool operator==(const Point&) const = default;
};

// The defaults of small, plain and text differ from what an empty value of their type would be, so
// a test can tell a field left alone from one that was reset.
struct Sample {
  std::int32_t small = 7;
  std::int64_t big = 0;
  bool flag = false;
  double ratio = 0;
  std::string plain = "default";
  std::optional<std::string> text = "preset";
  std::optional<Inner> inner;
  std::vector<Inner> items;
  json::OrderedMap<Inner> byKey;
  std::vector<Point> points;
  static constexpr auto JsonFields() {
    // json::Write emits the keys in this order, and the writer test compares the whole text, so
    // moving an entry here changes its expected literal.
    return json::Fields(json::Field("small", &Sample::small), json::Field("big", &Sample::big),
                        json::Field("flag", &Sample::flag), json::Field("ratio", &Sample::ratio),
                        json::Field("plain", &Sample::plain), json::Field("text", &Sample::text),
                        json::Field("inner", &Sample::inner), json::Field("items", &Sample::items),
                        json::Field("byKey", &Sample::byKey), json::Field("points", &Sample::points));
  }
};

TEST(JsonRecordRead, keys_match_without_regard_to_case_and_unknown_keys_are_ignored) {
  const auto s = ValueOf(json::Read<Sample>(
      R"({"SMALL":3,"Big":9000000000,"fLaG":true,"TEXT":"t","Inner":{"NAME":"n","Count":2},)"
      R"("unknown":{"deep":[1,2]},"extra":null})"));
  EXPECT_EQ(s.small, 3);
  // The number needs more than 32 bits, so narrowing on the way into the field would show here.
  EXPECT_EQ(s.big, 9000000000);
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.text, "t");
  EXPECT_EQ(s.inner, (Inner{"n", 2}));
}

TEST(JsonRecordRead, absent_keys_leave_defaults_and_null_clears_only_optionals) {
  const auto absent = ValueOf(json::Read<Sample>("{}"));
  EXPECT_EQ(absent.small, 7);
  EXPECT_EQ(absent.plain, "default");
  EXPECT_EQ(absent.text, "preset");
  EXPECT_FALSE(absent.inner.has_value());
  EXPECT_TRUE(absent.items.empty());

  // For a field that is not optional, null acts like an absent key: small stays 7. For an optional
  // it is a value of its own: text goes from "preset" to empty, which is why that default is not
  // empty itself.
  const auto nulls = ValueOf(json::Read<Sample>(
      R"({"small":null,"plain":null,"text":null,"inner":null,"items":null,"byKey":null})"));
  EXPECT_EQ(nulls.small, 7);
  EXPECT_EQ(nulls.plain, "default");
  EXPECT_FALSE(nulls.text.has_value());
  EXPECT_FALSE(nulls.inner.has_value());
  EXPECT_TRUE(nulls.items.empty());
}

// The first document rules out a preference for the exact spelling, which would give 1. The second
// has the same two pairs swapped and gives 1, so position alone decides.
TEST(JsonRecordRead, later_key_wins_when_two_keys_match_one_field) {
  EXPECT_EQ(ValueOf(json::Read<Sample>(R"({"small":1,"SMALL":2})")).small, 2);
  EXPECT_EQ(ValueOf(json::Read<Sample>(R"({"SMALL":2,"small":1})")).small, 1);
}

TEST(JsonRecordRead, lists_maps_and_constructed_records_keep_document_order) {
  const auto s = ValueOf(json::Read<Sample>(
      R"({"items":[{"name":"a"},{"count":5}],"byKey":{"z":{"count":1},"a":{"count":2},"m":{}},)"
      R"("points":[{"x":"4","LABEL":"p"},{"label":null},{}]})"));
  // Stops the test here when the size is wrong, since the lines below index the list.
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0], (Inner{"a", 0}));
  EXPECT_EQ(s.items[1], (Inner{std::nullopt, 5}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.byKey) keys.push_back(key);
  // The order z, a, m is neither ascending nor descending, so a sorting map could not pass.
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(s.byKey.front().second.count, 1);
  ASSERT_NE(s.byKey.Find("a"), nullptr);
  EXPECT_EQ(s.byKey.Find("a")->count, 2);
  // The first point also takes its number from the text "4" and matches both keys in another case.
  // A null label and a wholly empty object end up the same: X falls to 0 and Label to nullopt.
  EXPECT_EQ(s.points, (std::vector<Point>{Point(4, "p"), Point(0, std::nullopt),
                                          Point(0, std::nullopt)}));
}

// How a value of another JSON type than the field's is taken: kept where nothing is lost,
// refused otherwise.
struct Conversion {
  const char* document;
  bool accepted;
  // Refused rows leave this empty, and it is not compared for them.
  const char* expected;  // the field's value as text, for accepted documents
};

// Picks the field by looking for its quoted key in the document, in the order of the checks, with
// text as the fallback. A row must therefore name one field in exactly this spelling. Doubles go
// through std::to_string, which prints six decimals, so 0.25 is expected as "0.250000".
std::string FieldText(const Sample& s, std::string_view document) {
  if (document.find("\"small\"") != std::string_view::npos) return std::to_string(s.small);
  if (document.find("\"big\"") != std::string_view::npos) return std::to_string(s.big);
  if (document.find("\"flag\"") != std::string_view::npos) return s.flag ? "true" : "false";
  if (document.find("\"ratio\"") != std::string_view::npos) return std::to_string(s.ratio);
  if (document.find("\"plain\"") != std::string_view::npos) return s.plain;
  return s.text.value_or("<none>");
}

TEST(JsonRecordRead, values_of_another_type_are_taken_only_without_loss) {
  // The integer rows sit on the edges: -2147483648 is the smallest 32-bit value and is taken,
  // while 2147483648 is one past the largest and is refused, as a number and as text alike. 3.0
  // has an exact integer value, but 3.5 would lose its half. Text must be a number from end to
  // end, so " 4", "4x" and "" fail. Flags take 0, 1 and the two words in any case, and string
  // fields keep a number's or a boolean's text but refuse arrays and objects.
  const Conversion cases[] = {
      {R"({"small":"42"})", true, "42"},
      {R"({"small":"+42"})", true, "42"},
      {R"({"small":"-42"})", true, "-42"},
      {R"({"small":3.0})", true, "3"},
      {R"({"small":-2147483648})", true, "-2147483648"},
      {R"({"small":2147483648})", false, ""},
      {R"({"small":"2147483648"})", false, ""},
      {R"({"small":3.5})", false, ""},
      {R"({"small":"3.5"})", false, ""},
      {R"({"small":" 4"})", false, ""},
      {R"({"small":"4x"})", false, ""},
      {R"({"small":""})", false, ""},
      {R"({"small":true})", false, ""},
      {R"({"small":[1]})", false, ""},
      {R"({"big":"9223372036854775807"})", true, "9223372036854775807"},
      {R"({"big":9223372036854775808})", false, ""},
      {R"({"big":1e300})", false, ""},
      {R"({"flag":"True"})", true, "true"},
      {R"({"flag":"FALSE"})", true, "false"},
      {R"({"flag":1})", true, "true"},
      {R"({"flag":0})", true, "false"},
      {R"({"flag":2})", false, ""},
      {R"({"flag":"yes"})", false, ""},
      {R"({"flag":{}})", false, ""},
      {R"({"ratio":"0.25"})", true, "0.250000"},
      {R"({"ratio":2})", true, "2.000000"},
      {R"({"ratio":"x"})", false, ""},
      {R"({"plain":8084})", true, "8084"},
      {R"({"plain":-1.5})", true, "-1.5"},
      {R"({"plain":true})", true, "true"},
      {R"({"text":12})", true, "12"},
      {R"({"plain":{"a":1}})", false, ""},
      {R"({"text":["a"]})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    if (c.accepted) {
      const auto s = ValueOf(json::Read<Sample>(c.document));
      EXPECT_EQ(FieldText(s, c.document), c.expected);
    } else {
      EXPECT_FALSE(json::Read<Sample>(c.document).ok());
    }
  }
}

TEST(JsonRecordRead, malformed_documents_raise_read_errors_that_name_the_field) {
  // Covers broken syntax, a top level that is not an object, and nested values of the wrong kind.
  // Null is refused as a whole document, a list element or a map value, although a field of a
  // record accepts it.
  const char* malformed[] = {
      "",          "not json", "{\"small\":1",        "[]",         "42",
      "\"text\"",  "null",     "{\"inner\":[]}",      "{\"items\":{}}",
      "{\"items\":[null]}",    "{\"byKey\":[1]}",     "{\"byKey\":{\"k\":null}}",
      "{\"points\":[[]]}",     "{\"inner\":{\"count\":\"many\"}}",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::Read<Sample>(text).ok());
  }
  {
    // The first element is valid, so the path in the message must count elements from zero and
    // reach items[1]. The message names the place but must not quote the offending value.
    const auto read = json::Read<Sample>(R"({"items":[{},{"count":"secret-value"}]})");
    ASSERT_FALSE(read.ok()) << "no error";
    const std::string& message = read.error();
    EXPECT_NE(message.find("items[1].count"), std::string::npos) << message;
    EXPECT_EQ(message.find("secret-value"), std::string::npos) << message;
  }
  {
    // The string is never closed, so this fails in the syntax rather than in a conversion, and
    // that message must not repeat the document's text either.
    const auto read = json::Read<Sample>(R"({"text": "secret-value)");
    ASSERT_FALSE(read.ok()) << "no error";
    EXPECT_EQ(read.error().find("secret"), std::string::npos) << read.error();
  }
}

TEST(JsonRecordWrite, writes_every_field_compactly_in_declared_order) {
  Sample s;
  // Clears the preset, so that the output shows an empty optional written as null, not left out.
  s.text.reset();
  s.items.push_back(Inner{"a\"b", 1});
  // Inserted as z, then a; the written object must keep that order.
  s.byKey.Set("z", Inner{});
  s.byKey.Set("a", Inner{"x", 2});
  s.points.emplace_back(1, std::nullopt);
  EXPECT_EQ(json::Write(s),
            R"({"small":7,"big":0,"flag":false,"ratio":0.0,"plain":"default","text":null,)"
            R"("inner":null,"items":[{"name":"a\"b","count":1}],)"
            R"("byKey":{"z":{"name":null,"count":0},"a":{"name":"x","count":2}},)"
            R"("points":[{"X":1,"Label":null}]})");
}

TEST(JsonRecordWrite, written_records_read_back_equal_and_invalid_utf8_becomes_replacement) {
  Sample s;
  s.small = -5;
  s.big = -9000000000;
  s.flag = true;
  // The byte 0xff cannot occur in UTF-8. The writer must put U+FFFD, the bytes ef bf bd, in its
  // place and leave the valid characters before it alone.
  s.plain = "Grüße \xff";
  s.inner = Inner{"i", 3};
  s.points.emplace_back(2, "two");
  const std::string text = json::Write(s);
  EXPECT_NE(text.find("Grüße \xef\xbf\xbd"), std::string::npos) << text;
  const auto back = ValueOf(json::Read<Sample>(text));
  EXPECT_EQ(back.small, -5);
  EXPECT_EQ(back.big, -9000000000);
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.inner, s.inner);
  EXPECT_EQ(back.points, s.points);
  // The plain field is not compared with the original, because it now holds the replacement
  // character. Writing the record again must give the same text, which covers that field and the
  // ones not compared above.
  EXPECT_EQ(json::Write(back), text);
}

}  // namespace
