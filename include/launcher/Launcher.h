// launcher/Launcher.h: everything a game-logic module may use, in one include.
//
// The module's entry point (GameModule.h), the service look-up (Services.h), the engine
// (Engine.h), the content package (Assets.h), the launcher's services that stay for the game
// (Shell.h) and the wallet (Wallet.h). A module includes these headers only; what they include
// below them is the launcher's own and may change between versions (docs/modules.md).
#pragma once

#include "launcher/Assets.h"
#include "launcher/Engine.h"
#include "launcher/GameModule.h"
#include "launcher/Services.h"
#include "launcher/Shell.h"
#include "launcher/Wallet.h"
