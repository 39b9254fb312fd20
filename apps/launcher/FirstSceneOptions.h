// ApplyFirstSceneOptions: the options that change the first scene's launch settings, applied once
// the first scene is loaded and before its first frame, so that its launch component (GameStart)
// starts with them.
//
//   --debug               the scene's debug flag (GameStart.IsDebug) on: the frame-rate overlay
//                         shows, and the game code sees GameConfig.IsDebug set.
//   --content-source DIR  a studio's artists play a content source folder as it is, with no
//                         build step: the content update runs in play mode 0 (editor simulation),
//                         whose package reads every asset straight from the folder (its
//                         content-rules.json says which files are assets; nothing is encrypted and
//                         nothing is downloaded). The configuration and the login still come from
//                         the services (--demo, or settings that name them).
//
// Main thread only.
#pragma once

#include "apps/launcher/LauncherOptions.h"
#include "platform/core/Result.h"

namespace launcher {

// Applies the options above to the first scene's GameStart; an error saying why when it cannot (no
// such folder, no launch component in the scene).
core::Result<void> ApplyFirstSceneOptions(const LauncherOptions& options);

}  // namespace launcher
