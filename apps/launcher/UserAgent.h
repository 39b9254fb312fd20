// The User-Agent of the launcher's requests, so a studio's servers and their logs can tell the
// launcher's builds and devices apart: "shell-launcher/<version> (<platform>; <model>)". Plain
// function: any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/AppInfo.h"

namespace launcher {

// The text for this program's `version` on the application's platform and the device's model.
std::string LauncherUserAgent(std::string_view version, const engine::App& app, const engine::Device& device);

}  // namespace launcher
