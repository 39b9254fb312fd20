#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
