// PlayContentSource: the launcher's --content-source DIR.
//
// A studio's artists play a content source folder as it is, with no build step: the content update
// runs in play mode 0 (editor simulation), whose package reads every asset straight from the
// folder (its content-rules.json says which files are assets; nothing is encrypted and nothing is
// downloaded). The configuration and the login still come from the services (--demo, or settings
// that name them). Call it once the first scene is loaded and before its first frame, so that its
// launch component starts its content update in that mode. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace launcher {

// Names `folder` as the content source of the package "DefaultPackage" and puts the first scene's
// launch component (GameStart) in play mode 0; the reason when it cannot (no such folder, no
// launch component).
std::optional<std::string> PlayContentSource(const std::filesystem::path& folder);

}  // namespace launcher
