#include "platform/web/CurlLibrary.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/web/Request.h"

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

// Most URLs are checked without curl's parse (which would load libcurl on the caller's thread):
// around the edges of that shortcut, a URL is taken exactly where curl takes it as http(s).
TEST(UrlCheck, takes_a_web_address_without_curls_parse_only_where_curl_takes_it_too) {
  const char* urls[] = {
      "http://127.0.0.1:8080/config", "HTTPS://Example.COM/a/b?q=1#part", "http://host:65535/", "http://host:65536/",
      "http://host:0/", "http://host:/x", "http://host:12a/", "http://a..b/", "http://.a/", "http://a./",
      "http://under_score.example/", "http://user:secret@host/", "http://[::1]:80/", "http:///x", "http://ho st/x",
      "http://host/a b", "http://host/a\x01", "http://h\xc3\xa9.example/", "http://host/%zz", "http://-host-/",
  };
  for (const char* url : urls) {
    CURLU* parsed = curl_url();
    ASSERT_NE(parsed, nullptr);
    char* scheme = nullptr;
    const bool curlTakes = curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                           curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                           (std::string(scheme) == "http" || std::string(scheme) == "https");
    curl_free(scheme);
    curl_url_cleanup(parsed);
    web::Request request;
    request.url = url;
    bool taken = true;
    try {
      web::Validate(request);
    } catch (const std::invalid_argument&) {
      taken = false;
    }
    EXPECT_EQ(taken, curlTakes) << url;
  }
}

}  // namespace
