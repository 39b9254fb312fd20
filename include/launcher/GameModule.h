// launcher/GameModule.h: what a game-logic module is and how it starts.
//
// A game-logic module is a shared library that travels in the content as "Scripts/HotUpdate.dll".
// The launcher loads it after the content update and calls its one C entry point once, on the main
// thread, before the main scene is entered:
//
//   LAUNCHER_GAME_MODULE_ENTRY(host) {
//     if (!launcher::Accepts(host)) return 1;
//     launcher::Services::Keep(host);
//     host->types->Register<MyGame>("MyGame").Field("title", &MyGame::title);
//     return 0;
//   }
//
// It registers the module's component types (so the content's scenes can name them) and may
// keep the host's service look-up (launcher/Services.h). 0 is success; any other value is a
// failure the launcher logs. Nothing of the launcher calls into the module afterwards: the game
// runs from the components of its scenes.
//
// A module leaves the engine's and the shell's symbols undefined; they resolve against the
// program that loads it, so it must be built with the same compiler and these same headers
// (CMake: launcher_add_game_module). docs/modules.md has the whole contract.
#pragma once

#include "platform/modules/ModuleAbi.h"

// Declares and exports the entry point; the braces that follow are its body.
#define LAUNCHER_GAME_MODULE_ENTRY(host) \
  extern "C" __attribute__((visibility("default"))) int GameModuleEntry(const modules::ModuleHost* host)

namespace launcher {

using modules::kModuleAbiVersion;
using modules::ModuleHost;

// True when the host is one this module was built for: the same structure version, with the
// type registry and the service look-up present.
inline bool Accepts(const ModuleHost* host) {
  return host != nullptr && host->abiVersion == kModuleAbiVersion && host->types != nullptr &&
         host->service != nullptr;
}

}  // namespace launcher
