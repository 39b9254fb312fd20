// The content server's address layout, written once: a content base (the configuration's
// customRemoteUrl, or the deployment's CustomRemoteUrlFallback) holds one folder per content
// version, "<base>Android/<version>/", and a package file F of that version is at that folder + F.
// Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "<base>Android/<version>/": the base is taken as it is written (it ends in "/").
inline std::string ContentFolderUrl(std::string_view base, std::string_view version) {
  return std::string(base) + "Android/" + std::string(version) + "/";
}

// Why the content folder of `base` for `version` cannot be requested (no base, no scheme, ...),
// or no value when it can.
std::optional<std::string> ContentFolderProblem(const std::optional<std::string>& base, std::string_view version);
