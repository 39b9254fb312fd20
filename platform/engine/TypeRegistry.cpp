/*
 * Keeps the table of component types and turns JSON numbers into the floats behind colours,
 * vectors and rectangles. Add() owns each TypeInfo, and builders then fill its fields and
 * messages; loading looks a type up by name, while NameOf() goes from a live object back to its
 * entry through the C++ type. Lookups are linear scans that return nullptr on a miss.
 */
#include "platform/engine/TypeRegistry.h"

#include <algorithm>

namespace engine {

std::string detail::ReadFloats(const nlohmann::json& j, std::initializer_list<const char*> names, float* out) {
  const std::size_t count = names.size();
  if (j.is_array()) {
    if (j.size() != count) return "expected a list of " + std::to_string(count) + " numbers";
    for (std::size_t i = 0; i < count; ++i) {
      if (!j[i].is_number()) return "expected a list of " + std::to_string(count) + " numbers";
      out[i] = j[i].get<float>();
    }
    return {};
  }
  if (j.is_object()) {
    std::size_t i = 0;
    for (const char* name : names) {
      if (auto it = j.find(name); it != j.end()) {
        if (!it->is_number()) return std::string("member \"") + name + "\" is not a number";
        // A member left out keeps what the caller put in `out`: {"x": 5} read over (1, 2) gives
        // (5, 2). The array form must give every number.
        out[i] = it->get<float>();
      }
      ++i;
    }
    // Runs after values were written, so `out` may be partly changed on error; the codecs pass a
    // local array and copy it only on success.
    for (const auto& item : j.items()) {
      const std::string& key = item.key();
      if (std::none_of(names.begin(), names.end(), [&key](const char* n) { return key == n; }))
        return "unknown member \"" + key + "\"";
    }
    return {};
  }
  return "expected a list of " + std::to_string(count) + " numbers";
}

const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
  // The last registration of a name wins, so a derived type can replace an inherited field.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it)
    if (it->name == fieldName) return &*it;
  return nullptr;
}

TypeInfo& TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
  // Destroys the replaced TypeInfo, so pointers from an earlier Find() of this name end here.
  std::erase_if(_types, [&](const auto& t) { return t->name == info->name; });
  _types.push_back(std::move(info));
  return *_types.back();
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
  for (const auto& t : _types)
    if (t->name == name) return t.get();
  return nullptr;
}

const TypeInfo* TypeRegistry::Find(const std::type_info& type) const {
  // Newest first: a class registered under two names is reported under the later one.
  for (auto it = _types.rbegin(); it != _types.rend(); ++it)
    if ((*it)->type == std::type_index(type)) return it->get();
  return nullptr;
}

std::string TypeRegistry::NameOf(const Component& component) const {
  if (const TypeInfo* info = Find(typeid(component))) return info->name;
  return typeid(component).name();
}

}  // namespace engine
