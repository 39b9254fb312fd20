#include "platform/core/Result.h"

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
