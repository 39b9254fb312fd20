/*
 * Checks the exact user agent string built for a launcher version, app platform and device model,
 * including a model that contains line breaks.
 */
#include "apps/launcher/UserAgent.h"

#include <gtest/gtest.h>

namespace {

TEST(LauncherUserAgent, names_the_program_version_the_platform_and_the_model_on_one_line) {
  engine::App app;
  app.platform = "Android";
  engine::Device device;
  device.model = "Phone 7";
  EXPECT_EQ(launcher::LauncherUserAgent("0.1.0", app, device), "shell-launcher/0.1.0 (Android; Phone 7)");
  // CR and LF each become one space, hence the two spaces expected after "Phone".
  device.model = "Phone\r\nX-Injected: 1";
  EXPECT_EQ(launcher::LauncherUserAgent("0.1.0", app, device), "shell-launcher/0.1.0 (Android; Phone  X-Injected: 1)");
}

}  // namespace
