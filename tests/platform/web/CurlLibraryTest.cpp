#include "platform/web/CurlLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The error of a library that is not there, or is not libcurl, names it and what is missing; the
// real one has every function the web layer calls (and the forwards of this program use it).
TEST(CurlLibrary, names_a_missing_library_or_its_first_missing_function_and_finds_all_in_libcurl) {
  const struct {
    const char* soname;
    std::string error;  // its start; empty for none
  } cases[] = {
      {web::detail::kCurlLibrary, ""},
      {"libnot-a-transfer-library.so.7", "libcurl cannot be loaded: libnot-a-transfer-library.so.7: "},
      {"libc.so.6", "libcurl cannot be used: libc.so.6 has no curl_easy_init ("},
  };
  for (const auto& c : cases) {
    const std::string error = web::detail::CheckCurlLibrary(c.soname);
    if (c.error.empty())
      EXPECT_EQ(error, "") << c.soname;
    else
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.soname << ": " << error;
  }
  EXPECT_EQ(web::detail::LoadCurl(), "");
  EXPECT_EQ(web::detail::StartCurl(), "");
}

}  // namespace
