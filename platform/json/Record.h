// json records: typed records read from and written to JSON through one table of fields.
//
// A record declares its fields once, and reading and writing both use that table:
//
//   struct ConfigurationUrlData {
//     std::optional<std::string> addr;
//     bool auditServer = false;
//     static constexpr auto JsonFields() {
//       return json::Fields(json::Field("addr", &ConfigurationUrlData::addr),
//                           json::Field("auditServer", &ConfigurationUrlData::auditServer));
//     }
//   };
//
// A field's kind follows from its member's type: bool; an integer (range-checked); double; text
// (std::string, or std::optional<std::string> for a text that may have no value); a nested
// record; std::optional of any kind; std::vector of any kind (a list); json::OrderedMap of any
// kind (an object keeping document order). A record without a default constructor lists its
// fields with json::ConstructorFields: the reader gathers the fields' values and calls the
// constructor whose parameters are those fields, in that order.
//
// Reading:
//   - the body is one JSON object, anything else is refused;
//   - keys match field names exactly or, failing that, without regard to ASCII letter case; when
//     two keys of a document match one field, the later one wins;
//   - unknown keys are ignored; an absent key leaves the field at its default;
//   - null leaves an optional field without a value, and any other field at its default;
//   - a value of another type is taken where nothing is lost: a quoted integer for an integer
//     field ("42", in range), a whole float for an integer field (3.0), a number or boolean for a
//     text field (its JSON text: 8084 gives "8084", true gives "true"), "true"/"false" (any case)
//     or 0/1 for a boolean field, a quoted number for a double field. Anything else (an object
//     for a text, 1.5 or "x" for an integer, an integer out of range, a list where a record is
//     declared) makes the document malformed: the read's core::Result is an error naming the
//     field's path (never its value).
// Writing: one compact object, keys in declared order, every field present, an optional without
// value as null; invalid UTF-8 in a text is written as U+FFFD.
//
// Pure functions of their arguments; usable from any thread. Not for documents of unknown shape:
// those are json::Document (nlohmann's ordered_json) used directly.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Result.h"
#include "platform/core/Try.h"
#include "platform/json/OrderedMap.h"

namespace json {

// A parsed JSON value that keeps the document order of object keys.
using Document = nlohmann::ordered_json;

// Inside the readers: a document that is not valid JSON, not of the record's shape, or has a value
// that cannot be taken for its field, thrown from however deep the value sits and turned into the
// read's error Result at its entry (the pull reader's callers do the same). The message names the
// field's path, never its value.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// [SECTION] Field tables

// One field: its JSON key and the member that holds it.
template <class R, class M>
struct FieldDef {
  using Record = R;
  using Member = M;
  std::string_view name;
  M R::*member;
};

// Declares a field: json::Field("addr", &ConfigurationUrlData::addr).
template <class R, class M>
constexpr FieldDef<R, M> Field(std::string_view name, M R::*member) {
  return {name, member};
}

// The table of a record's fields; `ByConstructor` records are built through their constructor.
template <bool ByConstructor, class... F>
struct FieldList {
  static constexpr bool byConstructor = ByConstructor;
  static constexpr std::size_t size = sizeof...(F);
  std::tuple<F...> fields;
};

// The fields of a default-constructible record, in the order they are written.
template <class... F>
constexpr FieldList<false, F...> Fields(F... fields) {
  return {std::tuple<F...>{fields...}};
}

// The fields of a record read through its constructor T(field1, field2, ...), in the order of
// the constructor's parameters, which is also the order they are written.
template <class... F>
constexpr FieldList<true, F...> ConstructorFields(F... fields) {
  return {std::tuple<F...>{fields...}};
}

// A type with a field table: a static JsonFields() returning json::Fields(...) or
// json::ConstructorFields(...).
template <class T>
concept Record = requires { T::JsonFields(); };

// [SECTION] Scalars (non-template part, in Record.cpp)

namespace detail {

// Where a value sits in the document, for error messages: a chain of keys and list indices.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;                       // set for an object member
  std::size_t index = static_cast<std::size_t>(-1);  // set for a list element
  std::string Render() const;
};

// The error text for a value at `path` that is not what the field expects.
std::string Mismatch(const Path& path, std::string_view expected, const Document& found);
// Throws ReadError with Mismatch()'s text.
[[noreturn]] void Fail(const Path& path, std::string_view expected, const Document& found);
bool ReadBool(const Document& value, const Path& path);
std::int64_t ReadInteger(const Document& value, const Path& path, std::int64_t min,
                         std::uint64_t max);
double ReadDouble(const Document& value, const Path& path);
std::string ReadText(const Document& value, const Path& path);
// Matches a JSON key to a table of names: exact match first, else ASCII case-insensitive.
std::size_t MatchKey(std::string_view key, const std::string_view* names, std::size_t count);
bool IsObject(const Document& value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOrderedMap : std::false_type {};
template <class T>
struct IsOrderedMap<OrderedMap<T>> : std::true_type {};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::same_as<T, bool>;

// Whether T is a record read through its constructor.
template <class T>
constexpr bool ByConstructor() {
  if constexpr (Record<T>)
    return decltype(T::JsonFields())::byConstructor;
  else
    return false;
}

template <class T>
T ReadNew(const Document& value, const Path& path);
template <class T>
void ReadInto(const Document& value, const Path& path, T& out);
template <class T>
Document WriteValue(const T& value);

template <class List>
constexpr auto FieldNames(const List& list) {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      list.fields);
}

// Reads the members of `value` (an object) into the slots that `assign(index, member value)`
// fills; the slot for a key is found with MatchKey.
template <class Names, class Assign>
void ReadMembers(const Document& value, const Path& path, const Names& names, Assign&& assign) {
  if (!IsObject(value)) Fail(path, "an object", value);
  for (const auto& [key, member] : value.items()) {
    const std::size_t index = MatchKey(key, names.data(), names.size());
    if (index == names.size()) continue;  // unknown key
    const Path memberPath{&path, names[index]};
    assign(index, member, memberPath);
  }
}

template <class R>
void ReadRecordInto(const Document& value, const Path& path, R& out) {
  static constexpr auto list = R::JsonFields();
  static constexpr auto names = FieldNames(list);
  ReadMembers(value, path, names, [&](std::size_t index, const Document& member,
                                      const Path& memberPath) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (ReadInto(member, memberPath, out.*(std::get<I>(list.fields).member)), 0)
                   : 0),
       ...);
    }(std::make_index_sequence<list.size>{});
  });
}

template <class R>
R ReadConstructed(const Document& value, const Path& path) {
  static constexpr auto list = R::JsonFields();
  static constexpr auto names = FieldNames(list);
  using Values = decltype(std::apply(
      [](const auto&... f) {
        return std::tuple<typename std::remove_cvref_t<decltype(f)>::Member...>{};
      },
      list.fields));
  Values values{};
  ReadMembers(value, path, names, [&](std::size_t index, const Document& member,
                                      const Path& memberPath) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (ReadInto(member, memberPath, std::get<I>(values)), 0) : 0), ...);
    }(std::make_index_sequence<list.size>{});
  });
  return std::make_from_tuple<R>(std::move(values));
}

template <class T>
T ReadNew(const Document& value, const Path& path) {
  if constexpr (ByConstructor<T>()) {
    return ReadConstructed<T>(value, path);
  } else {
    T out{};
    ReadInto(value, path, out);
    return out;
  }
}

template <class T>
void ReadInto(const Document& value, const Path& path, T& out) {
  if constexpr (IsOptional<T>::value) {
    if (value.is_null())
      out.reset();
    else
      out.emplace(ReadNew<typename T::value_type>(value, path));
  } else if (value.is_null()) {
    // null leaves a field that cannot be without value at its default
  } else if constexpr (std::same_as<T, bool>) {
    out = ReadBool(value, path);
  } else if constexpr (kIsInteger<T>) {
    out = static_cast<T>(ReadInteger(value, path, std::numeric_limits<T>::min(),
                                     static_cast<std::uint64_t>(std::numeric_limits<T>::max())));
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(ReadDouble(value, path));
  } else if constexpr (std::same_as<T, std::string>) {
    out = ReadText(value, path);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) Fail(path, "a list", value);
    T list;
    list.reserve(value.size());
    std::size_t i = 0;
    for (const auto& element : value) {
      const Path elementPath{&path, {}, i++};
      if constexpr (!IsOptional<typename T::value_type>::value)
        if (element.is_null()) Fail(elementPath, "a value", element);
      list.push_back(ReadNew<typename T::value_type>(element, elementPath));
    }
    out = std::move(list);
  } else if constexpr (IsOrderedMap<T>::value) {
    if (!IsObject(value)) Fail(path, "an object", value);
    using V = std::remove_cvref_t<decltype(std::declval<T&>().front().second)>;
    T map;
    for (const auto& [key, element] : value.items()) {
      const Path elementPath{&path, key};
      if constexpr (!IsOptional<V>::value)
        if (element.is_null()) Fail(elementPath, "a value", element);
      map.Set(key, ReadNew<V>(element, elementPath));
    }
    out = std::move(map);
  } else if constexpr (Record<T>) {
    if constexpr (ByConstructor<T>())
      out = ReadConstructed<T>(value, path);
    else
      ReadRecordInto(value, path, out);
  } else {
    static_assert(sizeof(T) == 0, "json: no JSON kind for this member type");
  }
}

template <class T>
Document WriteValue(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? WriteValue(*value) : Document(nullptr);
  } else if constexpr (std::same_as<T, bool> || kIsInteger<T> || std::is_floating_point_v<T> ||
                       std::same_as<T, std::string>) {
    return Document(value);
  } else if constexpr (IsVector<T>::value) {
    Document list = Document::array();
    for (const auto& element : value) list.push_back(WriteValue(element));
    return list;
  } else if constexpr (IsOrderedMap<T>::value) {
    Document object = Document::object();
    for (const auto& [key, element] : value) object[key] = WriteValue(element);
    return object;
  } else if constexpr (Record<T>) {
    Document object = Document::object();
    std::apply(
        [&](const auto&... f) { ((object[std::string(f.name)] = WriteValue(value.*(f.member))), ...); },
        T::JsonFields().fields);
    return object;
  } else {
    static_assert(sizeof(T) == 0, "json: no JSON kind for this member type");
  }
}

}  // namespace detail

// [SECTION] Reading and writing

// Parses JSON text (any JSON value); an error when it is not valid JSON.
core::Result<Document> ParseDocument(std::string_view text);

// Compact text of a document (no white space, UTF-8, invalid UTF-8 as U+FFFD).
std::string Dump(const Document& document);

// Reads a record from a parsed document; an error when it is not of the record's shape.
template <Record T>
core::Result<T> ReadFrom(const Document& document) {
  const detail::Path root;
  if (!document.is_object()) return core::Error(detail::Mismatch(root, "an object", document));
  try {
    return detail::ReadNew<T>(document, root);
  } catch (const ReadError& error) {
    return core::Error(error.what());
  }
}

// Reads a record from JSON text; an error when the text is not a JSON object of the record's
// shape.
template <Record T>
core::Result<T> Read(std::string_view text) {
  return ReadFrom<T>(SHELL_TRY(ParseDocument(text)));
}

// The record as a document: every field, in declared order.
template <Record T>
Document ToDocument(const T& record) {
  return detail::WriteValue(record);
}

// The record as compact JSON text: every field, in declared order.
template <Record T>
std::string Write(const T& record) {
  return Dump(ToDocument(record));
}

}  // namespace json
