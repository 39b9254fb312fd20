// launcher/Assets.h: the content package as a game-logic module sees it.
//
// assets::Package (the "assets" service: the default package "DefaultPackage") loads assets,
// scenes and raw files through handles that say whether the load is done and release what they
// hold; the resource manager and the sprite atlases (launcher/Shell.h) sit on top of it.
//
// Main thread only; a handle's blocking completion waits on the calling thread.
#pragma once

#include "platform/assets/Handles.h"
#include "platform/assets/Package.h"
