/*
 * Runs a table of byte strings through IsValidUtf8, one for each way a sequence can be well formed
 * or broken, and names the failing kind in the message.
 */
#include "platform/core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(IsValidUtf8, accepts_well_formed_text_and_refuses_every_malformed_kind) {
  struct Case {
    std::string text;
    bool valid;
    const char* what;
  };
  // The later refusals have well-shaped bytes but a forbidden value: E0 80 AF would decode to
  // U+002F, ED A0 80 to U+D800 and F4 90 80 80 to U+110000.
  const Case cases[] = {
      {"", true, "empty"},
      {"1.0.3", true, "ASCII"},
      {"\xE8\xB5\x84\xE6\xBA\x90", true, "Chinese"},
      {"\xF0\x9F\x99\x82", true, "four bytes"},
      {"\xFF", false, "a byte that never starts a sequence"},
      {"\x80", false, "a lone continuation byte"},
      {"\xE8\xB5", false, "a sequence cut short"},
      {"\xC0\xAF", false, "an overlong form"},
      {"\xE0\x80\xAF", false, "an overlong three-byte form"},
      {"\xED\xA0\x80", false, "a surrogate"},
      {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
      {"1.0\xE8x", false, "a continuation byte missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::IsValidUtf8(c.text), c.valid) << c.what;
}
