/*
 * Turns a Value into text by switching on its kind, with lists handled by recursion into their
 * items.
 */
#include "platform/core/Value.h"

#include <array>
#include <charconv>

namespace core {
namespace {

// A template so that a float is formatted as a float: 0.1f gives "0.1", while widened to double it
// would give "0.10000000149011612".
template <class F>
std::string ShortestText(F number) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

}  // namespace

std::string Value::ToString() const {
  // kind() is the variant's index cast to Kind, so each std::get here relies on both listing their
  // types in the same order.
  switch (kind()) {
    case Kind::Null: return {};
    case Kind::Bool: return std::get<bool>(_data) ? "True" : "False";
    case Kind::Int32: return std::to_string(std::get<std::int32_t>(_data));
    case Kind::Int64: return std::to_string(std::get<std::int64_t>(_data));
    case Kind::Float: return ShortestText(std::get<float>(_data));
    case Kind::Double: return ShortestText(std::get<double>(_data));
    case Kind::Text: return std::get<std::string>(_data);
    case Kind::Enum: {
      const auto& e = std::get<EnumValue>(_data);
      return e.name.empty() ? std::to_string(e.number) : std::string(e.name);
    }
    case Kind::List: {
      std::string text = "[";
      const auto& items = std::get<List>(_data);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) text += ", ";
        // Items are joined without quoting, so a text item "a, b" looks like two items.
        text += items[i].ToString();
      }
      return text + "]";
    }
    case Kind::Bytes: return "bytes[" + std::to_string(std::get<Bytes>(_data).size()) + "]";
  }
  return {};
}

}  // namespace core
