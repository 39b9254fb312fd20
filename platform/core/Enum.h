// Name tables for the system's enumerations.
//
// One mechanism gives every enum its names, its numbers and its parsing, so that "a LoadState
// value, its name, or its decimal number" is written once. An enum takes part by specialising
// core::EnumTable next to its declaration:
//
//   enum class LoginState : std::int32_t { NOTH = 0, Start = 1, Success = 2, Fail = 3 };
//   template <> struct core::EnumTable<LoginState> {
//     static constexpr std::string_view typeName = "LoginState";
//     static constexpr std::array<core::EnumEntry<LoginState>, 4> entries{{
//         {LoginState::NOTH, "NOTH"}, {LoginState::Start, "Start"}, ...}};
//   };
//
// Pure functions, usable from any thread.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace core {

template <class E>
struct EnumEntry {
  E value;
  std::string_view name;
};

// Specialise for each named enum: `typeName` and `entries` (see the header comment).
template <class E>
struct EnumTable;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { EnumTable<E>::typeName } -> std::convertible_to<std::string_view>;
  EnumTable<E>::entries;
};

// The number of an enum value, widened to 64 bits.
template <class E>
  requires std::is_enum_v<E>
constexpr std::int64_t EnumNumber(E value) {
  return static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// The name of `value`, or the empty view when the table has no entry for it.
template <NamedEnum E>
constexpr std::string_view EnumName(E value) {
  for (const auto& entry : EnumTable<E>::entries)
    if (entry.value == value) return entry.name;
  return {};
}

// The name of `value`, or its decimal number when it has no name (as a cast integer may).
template <NamedEnum E>
std::string EnumToString(E value) {
  const std::string_view name = EnumName(value);
  return name.empty() ? std::to_string(EnumNumber(value)) : std::string(name);
}

// Parses a name (exact case) or a decimal number. A number is accepted whether or not the table
// names it, as a cast from an integer would be; a number that does not fit the underlying type
// and any other text give no value.
template <NamedEnum E>
std::optional<E> ParseEnum(std::string_view text) {
  for (const auto& entry : EnumTable<E>::entries)
    if (entry.name == text) return entry.value;
  using U = std::underlying_type_t<E>;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  U number{};
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, number);
  if (digits.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return static_cast<E>(number);
}

}  // namespace core
