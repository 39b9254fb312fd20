// RequiredContent: what a content package must hold for the hand-over to the game, checked once
// the package is up to date and before any code is loaded.
//
// A package must hold the scene "Scenes/Main" (entered at the hand-over) and the game code
// "Scripts/HotUpdate.dll" (also found as "Scripts/HotUpdate.dll.bytes"); docs/content.md lists
// the rest of the content contract. Without them the start would wait at 100 % for a scene that
// never loads, or enter a scene whose code is missing: instead the player gets the tip of a
// failed content update, and the log names what is missing. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace assets {
class Package;
}

// The required assets that `package`'s active manifest lacks, in the order above.
std::vector<std::string> MissingRequiredContent(const assets::Package& package);

// Checks the default package: true when it holds everything required. Otherwise logs one error
// line naming what is missing, shows the InitFail tip (language text 70000233, which quits on OK)
// and returns false.
bool CheckRequiredContent();
