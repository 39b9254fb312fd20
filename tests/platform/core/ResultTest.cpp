/*
 * Checks the two states of a Result and how SHELL_TRY and SHELL_TRY_PREFIXED hand a value on or
 * return early with the error. The helpers build on each other, from a plain maker through a
 * counted one to functions that unwrap one Result or nest several. They share the counter g_made,
 * which must be set to zero before a case that reads it.
 */
#include "platform/core/Result.h"
#include "platform/core/Try.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

core::Result<std::unique_ptr<int>> MakeIfPositive(int number) {
  if (number <= 0) return core::Error("not positive: " + std::to_string(number));
  return std::make_unique<int>(number);
}

core::Result<void> CheckEven(int number) {
  if (number % 2 != 0) return core::Error("odd");
  return {};
}

}  // namespace

TEST(Result, holds_a_move_only_value_or_an_error_text_never_both) {
  auto made = MakeIfPositive(3);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made.error().empty());
  // A unique_ptr cannot be copied, so value() has to be called on an rvalue to move it out.
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 3);

  const auto refused = MakeIfPositive(-1);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not positive: -1");
}

TEST(Result, void_result_is_success_or_an_error_text) {
  EXPECT_TRUE(CheckEven(2).ok());
  EXPECT_TRUE(CheckEven(2).error().empty());
  EXPECT_EQ(CheckEven(3).error(), "odd");
}

namespace {

// Counts how often its Result is made, to show SHELL_TRY evaluates its operand once.
int g_made = 0;
core::Result<std::unique_ptr<int>> CountedMake(int number) {
  ++g_made;
  return MakeIfPositive(number);
}

core::Result<int> DoubleIfPositive(int number) {
  // The operand holds a unique_ptr and this function returns an int Result, so the error text has
  // to cross from one Result type to another.
  std::unique_ptr<int> made = SHELL_TRY(CountedMake(number));
  return *made * 2;
}

core::Result<int> HalfIfEven(int number) {
  // With a void Result there is no value to take, so the macro stands as a statement.
  SHELL_TRY(CheckEven(number));
  return number / 2;
}

// For 3, doubling gives 6 and halving gives 3 again, which is success. For -1 the first line
// returns already, so the "second: " prefix never shows.
core::Result<void> CheckBoth(int number) {
  SHELL_TRY_PREFIXED(DoubleIfPositive(number), "first: ");
  // Nested on one line: each use has its own name.
  const int half = SHELL_TRY(HalfIfEven(SHELL_TRY_PREFIXED(DoubleIfPositive(number), "second: ")));
  if (half != number) return core::Error("half of double changed the number");
  return {};
}

}  // namespace

TEST(Try, passes_a_value_on_and_an_error_up_unchanged_evaluating_once) {
  struct Case {
    int number;
    core::Result<int> (*run)(int);
    bool ok;
    int value;
    std::string error;
  };
  const Case cases[] = {
      {4, DoubleIfPositive, true, 8, ""},
      {-2, DoubleIfPositive, false, 0, "not positive: -2"},
      {6, HalfIfEven, true, 3, ""},
      {5, HalfIfEven, false, 0, "odd"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.number);
    g_made = 0;
    const core::Result<int> result = test.run(test.number);
    ASSERT_EQ(result.ok(), test.ok);
    if (test.ok) {
      EXPECT_EQ(*result, test.value);
    }
    EXPECT_EQ(result.error(), test.error);
    // DoubleIfPositive makes one counted Result and HalfIfEven none; an operand evaluated twice
    // would leave 2 here.
    EXPECT_LE(g_made, 1);
  }
}

TEST(Try, prefixed_puts_its_text_before_the_error_and_nested_uses_do_not_collide) {
  EXPECT_TRUE(CheckBoth(3).ok());
  EXPECT_EQ(CheckBoth(-1).error(), "first: not positive: -1");
}
