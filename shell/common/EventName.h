// EventName: an event name and its 32-bit key on the bus.
//
// Names and numbers share one key space: a name's key is the 32-bit FNV-1a hash of its UTF-8
// bytes (offset basis 0x811C9DC5, prime 0x01000193), read as a signed 32-bit integer (two's
// complement). The hash is fixed and documented so the game code can compute the same key in any
// run and on any machine, and register or dispatch by number instead of by name:
//
//   key("")       == static_cast<std::int32_t>(0x811C9DC5)
//   key("foobar") == static_cast<std::int32_t>(0xBF9CF968)
//
// An EventName is made implicitly from a string literal, a std::string or a std::string_view,
// and converts back to std::string_view. It only views the text, so it lives no longer than
// the argument it was made from. A constexpr EventName (the constants of EventMId and BaseEvent)
// has its key computed at compile time, so dispatching by a constant does not hash.
//
// A null `const char*` is the caller's error and throws std::invalid_argument where the name is
// made; a `nullptr` literal does not compile. An empty view (also a default std::string_view)
// is the empty name, whose key is the offset basis.
//
// Pure values, usable from any thread. Not a registry of names: the shell's names are EventMId
// and BaseEvent.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class EventName {
 public:
  // The key of `name`: FNV-1a (32 bits) over its bytes, as a signed 32-bit integer.
  static constexpr std::int32_t Hash(std::string_view name) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char c : name) {
      hash ^= static_cast<std::uint8_t>(c);
      hash *= 0x01000193u;
    }
    return static_cast<std::int32_t>(hash);
  }

  constexpr EventName(std::string_view text) : _text(text), _key(Hash(text)) {}
  constexpr EventName(const char* text) : EventName(Checked(text)) {}
  EventName(const std::string& text) : EventName(std::string_view(text)) {}
  EventName(std::nullptr_t) = delete;  // a null name is the caller's error

  // The name's text (a view of the caller's text).
  constexpr std::string_view text() const { return _text; }
  constexpr operator std::string_view() const { return _text; }
  // The name's key on the bus.
  constexpr std::int32_t key() const { return _key; }

 private:
  static constexpr std::string_view Checked(const char* text) {
    if (text == nullptr) throw std::invalid_argument("event name is null");
    return std::string_view(text);
  }

  std::string_view _text;
  std::int32_t _key;
};
