// BaseEvent: generic event names, offered to the game code; the shell itself uses none of them.
//
// Note that CLOSED is "close", not "closed".
//
// Constants only; usable from any thread.
#pragma once

#include <string_view>

struct BaseEvent {
  // Each constant's text is its own name in lower case, words joined by "_", except CLOSED.
  static constexpr std::string_view READY = "ready";
  static constexpr std::string_view LOADED = "loaded";
  static constexpr std::string_view FAILED = "failed";
  static constexpr std::string_view CHANGED = "changed";
  static constexpr std::string_view COMPLETE = "complete";
  static constexpr std::string_view INITIALIZED = "initialized";
  static constexpr std::string_view NO = "no";
  static constexpr std::string_view YES = "yes";
  static constexpr std::string_view OPEN = "open";
  static constexpr std::string_view CLOSED = "close";
  static constexpr std::string_view CLICK = "click";
  static constexpr std::string_view DOUBLE_CLICK = "double_click";
  static constexpr std::string_view ANIMATION_STARTED = "animation_started";
  static constexpr std::string_view ANIMATION_COMPLETE = "animation_complete";
};
