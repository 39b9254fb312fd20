#include "apps/devserver/Scenario.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

// Generated from apps/devserver/scenarios/default.json by the build.
extern const char* const kBuiltinScenarioJson;

namespace devserver {
namespace {

template <class T>
struct Unwrap {
  using type = T;
};
// Inherits from Unwrap<T>, so an optional field is checked as the type it holds.
template <class T>
struct Unwrap<std::optional<T>> : Unwrap<T> {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<json::OrderedMap<T>> : std::true_type {};

// An empty path stands for the document itself and adds no dot; joining "paths", "/x" and "colour"
// in turn gives "paths./x.colour".
std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// Refuses any key of `value` (and of the records nested in it) that the record type T does not
// declare, naming the key's path. Keys are compared exactly: a scenario is our own file. Values
// of the wrong kind are left to the reader, which names them too.
template <class T>
void CheckKeys(const json::Document& value, const std::string& path) {
  using V = typename Unwrap<T>::type;
  if constexpr (IsList<V>::value) {
    if (!value.is_array()) return;
    for (std::size_t i = 0; i < value.size(); ++i)
      CheckKeys<typename V::value_type>(value[i], path + "[" + std::to_string(i) + "]");
  } else if constexpr (IsMap<V>::value) {
    if (!value.is_object()) return;
    using Element = std::remove_cvref_t<decltype(std::declval<const V&>().front().second)>;
    // The keys of a map are free, such as the URL paths under "paths", so only what they map to is
    // checked.
    for (const auto& item : value.items()) CheckKeys<Element>(item.value(), Join(path, item.key()));
  } else if constexpr (json::Record<V>) {
    if (!value.is_object()) return;
    for (const auto& item : value.items()) {
      const std::string& key = item.key();
      const json::Document& member = item.value();
      bool known = false;
      // The fields are a tuple of different types, so a fold compares the key with each one, and
      // the matching field's Member type steers the recursion.
      std::apply(
          [&](const auto&... field) {
            const auto check = [&](const auto& one) {
              if (one.name != key) return;
              known = true;
              CheckKeys<typename std::remove_cvref_t<decltype(one)>::Member>(member, Join(path, key));
            };
            (check(field), ...);
          },
          V::JsonFields().fields);
      if (!known) throw std::invalid_argument("unknown key \"" + Join(path, key) + "\"");
    }
  }
}

// Values that the reader accepts but the services cannot use.
void CheckValues(const Scenario& scenario) {
  for (const auto& [path, rule] : scenario.paths) {
    const std::string where = "paths." + path;
    if (path.empty() || path.front() != '/')
      throw std::invalid_argument("\"" + where + "\": a path starts with \"/\"");
    if (rule.status != 0 && (rule.status < 200 || rule.status > 599))
      throw std::invalid_argument("\"" + where + ".status\": 0 or an HTTP status from 200 to 599");
    if (!(rule.delay >= 0 && rule.delay <= 3600))
      throw std::invalid_argument("\"" + where + ".delay\": seconds from 0 to 3600");
    if (rule.times < 0) throw std::invalid_argument("\"" + where + ".times\": 0 or more");
  }
  CheckNetworkTable(scenario.network);
}

const json::Document& BuiltinDocument() {
  static const json::Document document = [] {
    auto parsed = json::ParseDocument(kBuiltinScenarioJson);
    // The built-in scenario is part of the program: one that does not parse is a fault of the build.
    if (!parsed) throw std::logic_error("built-in scenario: " + parsed.error());
    return std::move(parsed).value();
  }();
  return document;
}

}  // namespace

Scenario Scenario::BuiltIn() { return Parse("{}", "built-in scenario"); }

Scenario Scenario::Parse(std::string_view text, std::string_view sourceName) {
  const std::string source(sourceName);
  try {
    auto parsed = json::ParseDocument(text);
    if (!parsed) throw std::invalid_argument(parsed.error());
    const json::Document& document = *parsed;
    if (!document.is_object()) throw std::invalid_argument("a scenario must be a JSON object");
    CheckKeys<Scenario>(document, "");
    json::Document merged = BuiltinDocument();
    merged.merge_patch(document);
    auto scenario = json::ReadFrom<Scenario>(merged);
    if (!scenario) throw std::invalid_argument(scenario.error());
    CheckValues(*scenario);
    return std::move(scenario).value();
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(source + ": " + error.what());
  }
}

Scenario Scenario::LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::invalid_argument(file.string() + ": cannot read the scenario");
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), file.string());
}

}  // namespace devserver
