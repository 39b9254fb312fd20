// launcher/Engine.h: the engine as a game-logic module sees it.
//
// Entities and components (their steps OnCreate, OnStart, OnUpdate, OnGui, OnDestroy), the
// widgets a scene shows (Text, Button, Image, Slider, Toggle, InputField, Dropdown), routines
// (engine::Routine, resumed once a frame), checked references to objects that may go
// (engine::Ref), the type registry a module registers its components with, the preferences, the
// log, and bound callables for event listeners (core::Bind).
//
// Everything here is main-thread only, except engine::Log, which any thread may use.
#pragma once

#include "platform/core/Callable.h"
#include "platform/core/Value.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/TypeRegistry.h"
#include "platform/engine/Widgets.h"
