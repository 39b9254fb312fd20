#include "apps/launcher/UserAgent.h"

namespace launcher {

std::string LauncherUserAgent(std::string_view version, const engine::App& app, const engine::Device& device) {
  // A header value is one line: a model text from a profile file never breaks it.
  std::string model = device.model;
  for (char& c : model)
    if (c == '\r' || c == '\n') c = ' ';
  return "shell-launcher/" + std::string(version) + " (" + app.platform + "; " + model + ")";
}

}  // namespace launcher
