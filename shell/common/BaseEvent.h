// BaseEvent: generic event names, offered to the game code; the shell itself uses none of them.
//
// Each constant is an EventName (text and key). Note that CLOSED is "close", not "closed".
//
// Constants only; usable from any thread.
#pragma once

#include "shell/common/EventName.h"

struct BaseEvent {
  // Each constant's text is its own name in lower case, words joined by "_", except CLOSED.
  static constexpr EventName READY = "ready";
  static constexpr EventName LOADED = "loaded";
  static constexpr EventName FAILED = "failed";
  static constexpr EventName CHANGED = "changed";
  static constexpr EventName COMPLETE = "complete";
  static constexpr EventName INITIALIZED = "initialized";
  static constexpr EventName NO = "no";
  static constexpr EventName YES = "yes";
  static constexpr EventName OPEN = "open";
  static constexpr EventName CLOSED = "close";
  static constexpr EventName CLICK = "click";
  static constexpr EventName DOUBLE_CLICK = "double_click";
  static constexpr EventName ANIMATION_STARTED = "animation_started";
  static constexpr EventName ANIMATION_COMPLETE = "animation_complete";
};
