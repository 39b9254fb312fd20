/*
 * Checks how enums turn into text and back through their EnumTable, and how a Value keeps its
 * kind, prints itself and compares. The Mood enum and its table serve both halves: the parsing
 * functions use them directly, and Value uses them when it is built from a Mood or read back as
 * one.
 */
#include "platform/core/Value.h"

#include <gtest/gtest.h>

namespace {

// The gap between 0 and 7 leaves numbers such as 3 and 12 without a name, which the tests rely on.
enum class Mood : std::int32_t { Calm = 0, Busy = 7 };

}  // namespace

// Stands outside the unnamed namespace, as a specialization must be declared in a namespace that
// encloses core, and before the first use that would instantiate the table for Mood.
template <>
struct core::EnumTable<Mood> {
  static constexpr std::string_view typeName = "Mood";
  static constexpr std::array<core::EnumEntry<Mood>, 2> entries{{{Mood::Calm, "Calm"}, {Mood::Busy, "Busy"}}};
};

namespace {

using core::Value;

TEST(EnumTable, parses_names_and_decimal_numbers_alike) {
  struct Case {
    std::string_view text;
    std::optional<Mood> expected;
  };
  // The last text is a clean decimal number but does not fit the enum's 32 bits, so it is refused
  // rather than cut down.
  const Case cases[] = {
      {"Busy", Mood::Busy}, {"7", Mood::Busy}, {"+7", Mood::Busy}, {"0", Mood::Calm},
      {"3", static_cast<Mood>(3)},  // a number without a name is accepted, as a cast would be
      {"busy", std::nullopt},       // names are case-sensitive
      {"", std::nullopt},          {"7x", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::ParseEnum<Mood>(c.text), c.expected) << c.text;
}

TEST(EnumTable, unnamed_value_prints_its_number) {
  EXPECT_EQ(core::EnumToString(Mood::Busy), "Busy");
  EXPECT_EQ(core::EnumToString(static_cast<Mood>(12)), "12");
}

TEST(Value, text_forms_are_what_handlers_parse) {
  EXPECT_EQ(Value().ToString(), "");
  EXPECT_EQ(Value(true).ToString(), "True");
  EXPECT_EQ(Value(-5).ToString(), "-5");
  EXPECT_EQ(Value(std::int64_t{1} << 40).ToString(), "1099511627776");
  // Printed as a float: widened to double first, it would show digits such as 0.10000000149.
  EXPECT_EQ(Value(0.1f).ToString(), "0.1");
  EXPECT_EQ(Value(2.5).ToString(), "2.5");
  EXPECT_EQ(Value("Tips").ToString(), "Tips");
  EXPECT_EQ(Value(Mood::Busy).ToString(), "Busy");
  EXPECT_EQ(Value::ListOf("a", 1, Mood::Calm).ToString(), "[a, 1, Calm]");
  EXPECT_EQ(Value(Value::Bytes{1, 2, 3}).ToString(), "bytes[3]");
}

TEST(Value, integer_widths_follow_the_argument_type) {
  EXPECT_EQ(Value(7).kind(), Value::Kind::Int32);
  EXPECT_EQ(Value(7L).kind(), Value::Kind::Int64);
  EXPECT_EQ(Value(7u).kind(), Value::Kind::Int64);  // an unsigned 32-bit value needs 64 bits
}

TEST(Value, enum_reads_back_from_value_name_or_number_but_not_from_another_enum) {
  EXPECT_EQ(Value(Mood::Busy).AsEnum<Mood>(), Mood::Busy);
  EXPECT_EQ(Value("Busy").AsEnum<Mood>(), Mood::Busy);
  EXPECT_EQ(Value(7).AsEnum<Mood>(), Mood::Busy);
  // Number and name both match Busy; the type name "Other" alone makes the read fail.
  EXPECT_EQ(Value(core::EnumValue{"Other", 7, "Busy"}).AsEnum<Mood>(), std::nullopt);
  EXPECT_EQ(Value(1.5).AsEnum<Mood>(), std::nullopt);
  EXPECT_EQ(Value().AsEnum<Mood>(), std::nullopt);
}

TEST(Value, compares_by_kind_and_content) {
  EXPECT_EQ(Value::ListOf("x", 2), Value::ListOf("x", 2));
  // Int32 against Int64: the same number in another width is not equal.
  EXPECT_NE(Value(2), Value(2L));
  EXPECT_NE(Value("2"), Value(2));
  EXPECT_TRUE(Value(nullptr).IsNull());
}

}  // namespace
