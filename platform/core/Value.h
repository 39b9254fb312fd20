// core::Value: the dynamic payload of the system's operations.
//
// An event payload, a tip request, an SDK callback field or a component's "object" argument is a
// Value: null, bool, 32/64-bit integer, float/double, text, an enum value (its type name, number
// and name), a list of Values, or bytes. ToString() gives the text form that handlers parse; an
// enum gives its name, so "a LoadState value, its name, or its decimal number" all parse alike.
//
// A plain value type: copyable, comparable, no thread affinity.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/Enum.h"

namespace core {

// An enum value carried by a Value: its enum's type name, its number and its name ("" if none).
struct EnumValue {
  std::string_view typeName;
  std::int64_t number = 0;
  std::string_view name;
  bool operator==(const EnumValue&) const = default;
};

class Value {
 public:
  using List = std::vector<Value>;
  using Bytes = std::vector<std::uint8_t>;
  enum class Kind { Null, Bool, Int32, Int64, Float, Double, Text, Enum, List, Bytes };

  Value() = default;                       // null
  Value(std::nullptr_t) {}                 // null
  Value(bool v) : _data(v) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) {
    if constexpr (sizeof(T) <= 4 && std::is_signed_v<T>)
      _data = static_cast<std::int32_t>(v);
    else
      _data = static_cast<std::int64_t>(v);
  }
  Value(float v) : _data(v) {}
  Value(double v) : _data(v) {}
  Value(std::string v) : _data(std::move(v)) {}
  Value(std::string_view v) : _data(std::string(v)) {}
  Value(const char* v) : _data(std::string(v)) {}
  Value(EnumValue v) : _data(v) {}
  template <NamedEnum E>
  Value(E v) : _data(EnumValue{EnumTable<E>::typeName, EnumNumber(v), EnumName(v)}) {}
  Value(List v) : _data(std::move(v)) {}
  Value(Bytes v) : _data(std::move(v)) {}

  // A list of the given values: Value::ListOf("Tips", message, LoadTipState::InitFail).
  template <class... Ts>
  static Value ListOf(Ts&&... items) {
    return Value(List{Value(std::forward<Ts>(items))...});
  }

  Kind kind() const { return static_cast<Kind>(_data.index()); }
  bool IsNull() const { return kind() == Kind::Null; }

  // The held alternative when it is exactly T (bool, std::int32_t, std::int64_t, float, double,
  // std::string, EnumValue, List, Bytes), else nullptr.
  template <class T>
  const T* TryGet() const { return std::get_if<T>(&_data); }

  // The list's items, or nullptr when this is not a list.
  const List* AsList() const { return TryGet<List>(); }

  // The value as enum E: an enum value of E's type, or a text or integer that parses as one.
  template <NamedEnum E>
  std::optional<E> AsEnum() const {
    if (const auto* e = TryGet<EnumValue>()) {
      if (e->typeName != EnumTable<E>::typeName) return std::nullopt;
      return static_cast<E>(e->number);
    }
    if (kind() == Kind::Text || kind() == Kind::Int32 || kind() == Kind::Int64)
      return ParseEnum<E>(ToString());
    return std::nullopt;
  }

  // The text form: "" for null, "True"/"False", decimal numbers (shortest round-trip for floating
  // point), the text itself, an enum's name (its number when unnamed), "[a, b]" for a list, and
  // "bytes[N]" for bytes.
  std::string ToString() const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string,
               EnumValue, List, Bytes>
      _data;
};

}  // namespace core
