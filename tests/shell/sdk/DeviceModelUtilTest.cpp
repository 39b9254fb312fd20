/*
 * Checks which model texts DeviceModelUtil::Check accepts, how it treats numbers beyond 32 bits,
 * and that very long input is scanned to the end.
 */
#include "shell/sdk/DeviceModelUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(DeviceModelUtil, classifies_iphone_generations) {
  struct Case {
    const char* model;
    bool expected;
  };
  // Generation 10 passes with 3 or 6, and 11 upwards with any number. The first complete
  // "iPhone<digits>,<digits>" decides, so "iPhone9,1 iPhone12,1" is false, while an "iPhone"
  // without numbers is skipped.
  const Case cases[] = {
      {"iPhone10,3", true},         {"iPhone10,6", true},  {"iPhone10,4", false},
      {"iPhone11,2", true},         {"iPhone14,5", true},  {"iPhone9,1", false},
      {"iPad8,1", false},           {"Apple iPhone12,1 (A)", true},
      {"", false},                  {"iPhone,1", false},   {"iphone12,1", false},
      {"iPhone10,30", false},       {"iPhone9,1 iPhone12,1", false},
      {"iPhone iPhone12,1", true},  {"iPhoneiPhone11,0", true},
      {"iPhone12, 1", false},       {"iPhone12,x iPhone9,9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceModelUtil::Check(c.model), c.expected) << c.model;
}

TEST(DeviceModelUtil, digits_too_long_for_32_bits_raise) {
  EXPECT_THROW(DeviceModelUtil::Check("iPhone99999999999,1"), std::out_of_range);
  EXPECT_THROW(DeviceModelUtil::Check("iPhone12,2147483648"), std::out_of_range);
  EXPECT_TRUE(DeviceModelUtil::Check("iPhone2147483647,0"));
}

TEST(DeviceModelUtil, long_texts_are_scanned_without_running_out_of_stack) {
  const std::string digits(1000000, '1');
  EXPECT_THROW(DeviceModelUtil::Check("iPhone" + digits + ",2"), std::out_of_range);
  // Without a comma there is no match, so the digits are never converted and nothing is thrown.
  EXPECT_FALSE(DeviceModelUtil::Check("iPhone" + digits));
  EXPECT_TRUE(DeviceModelUtil::Check(std::string(1000000, 'i') + "iPhone11,1"));
}

}  // namespace
