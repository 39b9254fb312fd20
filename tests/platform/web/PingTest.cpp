/*
 * Pings loopback, given as a bare address or inside a URL, then texts that hold no usable host,
 * then a name whose lookup hangs in a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SilentResolver.h"
#include "platform/web/Ping.h"

namespace {

using namespace std::chrono_literals;

TEST(Ping, loopback_answers_by_address_and_by_url) {
  EXPECT_TRUE(web::Ping("127.0.0.1", 2s));
  EXPECT_TRUE(web::Ping("http://127.0.0.1:8080/some/path", 2s));
  EXPECT_TRUE(web::Ping("https://[::1]/", 2s));
}

TEST(Ping, host_that_cannot_be_named_gives_false) {
  for (const std::string text : {"", "http://", "http://[::1/"}) EXPECT_FALSE(web::Ping(text, 200ms)) << text;
}

TEST(Ping, a_name_server_that_never_answers_costs_no_more_than_the_time_out) {
  // 0: false within the bound; 1: true; 2: false, but late.
  const int result = webtest::InChildWithSilentResolver(
      [] {
        const auto started = std::chrono::steady_clock::now();
        const bool answered = web::Ping(std::string("http://") + webtest::kSilentName + "/", 500ms);
        if (answered) return 1;
        // The 2 s bound is four times the 500 ms time-out, which leaves room for a slow machine
        // yet stays far below the 30 s wait of the lookup.
        return std::chrono::steady_clock::now() - started < 2s ? 0 : 2;
      },
      20s);
  if (result == webtest::kNoSilentResolver) GTEST_SKIP() << "no private resolver here (needs root)";
  EXPECT_EQ(result, 0);
}

}  // namespace
