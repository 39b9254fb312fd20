// engine::TypeRegistry: component types by name, with their settable fields and message methods.
//
// Scene files and entity templates name components by registered type name and give field values
// by field name; Instantiate() copies components field by field through the same table; messages
// to named objects (SendMessage) reach the methods registered here. Register a type once:
//
//   registry.Register<Slider>("Slider").Field("value", &Slider::value);
//   registry.Register<TalvoSDKManager>("TalvoSDKManager")
//       .Message("AndroidCallBack", &TalvoSDKManager::AndroidCallBack);
//
// Field kinds: bool, integers, float, double, text, optional text, named enums (name or number),
// Color, Vector2, Vector3, Rect, lists of these, and Ref<T> to entities or components (written as
// the "/"-separated path of the target entity from a root of the scene or template). Copies keep
// a reference that points inside the copied hierarchy pointing at the copy.
//
// Main thread only. Game-logic modules register their own types when they are loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Enum.h"
#include "platform/engine/Component.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Graphics.h"
#include "platform/engine/Ref.h"

namespace engine {

// Where the copies of a hierarchy are, by original, while Instantiate() copies fields.
struct ObjectRemap {
  std::unordered_map<const Entity*, Entity*> entities;
  std::unordered_map<const Component*, Component*> components;
};

// What a field reader needs while a scene or template is built.
struct BuildContext {
  // Finds an entity by its path from a root of what is being built.
  std::function<Entity*(std::string_view path)> resolve;
  // References are resolved after every entity exists; each returns an error text or "".
  std::vector<std::function<std::string()>> pendingReferences;
};

// How one field kind is read from JSON and copied. Read() returns "" or an error text.
template <class V, class = void>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
  static std::string Read(const nlohmann::json& j, bool& out, BuildContext&) {
    if (!j.is_boolean()) return "expected true or false";
    out = j.get<bool>();
    return {};
  }
};

template <class V>
struct FieldCodec<V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>>> {
  static std::string Read(const nlohmann::json& j, V& out, BuildContext&) {
    if (j.is_number_unsigned()) {
      const auto n = j.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<V>::max())) return "integer out of range";
      out = static_cast<V>(n);
      return {};
    }
    if (j.is_number_integer()) {
      const auto n = j.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<V>::max())))
        return "integer out of range";
      out = static_cast<V>(n);
      return {};
    }
    return "expected an integer";
  }
};

template <class V>
struct FieldCodec<V, std::enable_if_t<std::is_floating_point_v<V>>> {
  static std::string Read(const nlohmann::json& j, V& out, BuildContext&) {
    if (!j.is_number()) return "expected a number";
    out = j.get<V>();
    return {};
  }
};

template <>
struct FieldCodec<std::string> {
  static std::string Read(const nlohmann::json& j, std::string& out, BuildContext&) {
    if (!j.is_string()) return "expected a text";
    out = j.get<std::string>();
    return {};
  }
};

template <>
struct FieldCodec<std::optional<std::string>> {
  static std::string Read(const nlohmann::json& j, std::optional<std::string>& out, BuildContext&) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    if (!j.is_string()) return "expected a text or null";
    out = j.get<std::string>();
    return {};
  }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<core::NamedEnum<E>>> {
  static std::string Read(const nlohmann::json& j, E& out, BuildContext&) {
    std::optional<E> value;
    if (j.is_string()) value = core::ParseEnum<E>(j.get<std::string>());
    else if (j.is_number_integer()) value = core::ParseEnum<E>(std::to_string(j.get<std::int64_t>()));
    if (!value) return std::string("expected a ") + std::string(core::EnumTable<E>::typeName) + " name or number";
    out = *value;
    return {};
  }
};

namespace detail {
// Reads an array of `count` numbers or an object with the given member names into `out`.
std::string ReadFloats(const nlohmann::json& j, std::initializer_list<const char*> names, float* out);
}  // namespace detail

template <>
struct FieldCodec<Color> {
  static std::string Read(const nlohmann::json& j, Color& out, BuildContext&) {
    float v[4] = {out.r, out.g, out.b, out.a};
    if (auto error = detail::ReadFloats(j, {"r", "g", "b", "a"}, v); !error.empty()) return error;
    out = {v[0], v[1], v[2], v[3]};
    return {};
  }
};

template <>
struct FieldCodec<Vector2> {
  static std::string Read(const nlohmann::json& j, Vector2& out, BuildContext&) {
    float v[2] = {out.x, out.y};
    if (auto error = detail::ReadFloats(j, {"x", "y"}, v); !error.empty()) return error;
    out = {v[0], v[1]};
    return {};
  }
};

template <>
struct FieldCodec<Vector3> {
  static std::string Read(const nlohmann::json& j, Vector3& out, BuildContext&) {
    float v[3] = {out.x, out.y, out.z};
    if (auto error = detail::ReadFloats(j, {"x", "y", "z"}, v); !error.empty()) return error;
    out = {v[0], v[1], v[2]};
    return {};
  }
};

template <>
struct FieldCodec<Rect> {
  static std::string Read(const nlohmann::json& j, Rect& out, BuildContext&) {
    float v[4] = {out.x, out.y, out.width, out.height};
    if (auto error = detail::ReadFloats(j, {"x", "y", "width", "height"}, v); !error.empty()) return error;
    out = {v[0], v[1], v[2], v[3]};
    return {};
  }
};

template <class T>
struct FieldCodec<Ref<T>> {
  static std::string Read(const nlohmann::json& j, Ref<T>& out, BuildContext& context) {
    if (j.is_null()) {
      out = nullptr;
      return {};
    }
    if (!j.is_string()) return "expected the path of an entity";
    context.pendingReferences.push_back([&out, path = j.get<std::string>(), &context]() -> std::string {
      Entity* target = context.resolve(path);
      if (!target) return "no entity at path '" + path + "'";
      if constexpr (std::is_same_v<T, Entity>) {
        out = target;
      } else {
        T* component = target->GetComponent<T>();
        if (!component) return "entity '" + path + "' has no component of the field's type";
        out = component;
      }
      return {};
    });
    return {};
  }
  static void Copy(const Ref<T>& from, Ref<T>& to, const ObjectRemap& remap) {
    T* target = from.get();
    if constexpr (std::is_same_v<T, Entity>) {
      auto it = remap.entities.find(target);
      to = it != remap.entities.end() ? it->second : target;
    } else {
      auto it = remap.components.find(target);
      to = it != remap.components.end() ? dynamic_cast<T*>(it->second) : target;
    }
  }
};

template <class V>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

// Copies one field, remapping references into the copied hierarchy.
template <class V>
void CopyFieldValue(const V& from, V& to, const ObjectRemap& remap);

template <class V>
struct FieldCodec<std::vector<V>> {
  static std::string Read(const nlohmann::json& j, std::vector<V>& out, BuildContext& context) {
    if (!j.is_array()) return "expected a list";
    // References resolve later into the items themselves, so a list of them is read in place;
    // any other list is read aside and kept only when every item is good.
    std::vector<V> aside;
    std::vector<V>& items = IsRef<V>::value ? out : aside;
    items.assign(j.size(), V{});
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (auto error = FieldCodec<V>::Read(j[i], items[i], context); !error.empty())
        return "item " + std::to_string(i) + ": " + error;
    }
    if (!IsRef<V>::value) out = std::move(aside);
    return {};
  }
  static void Copy(const std::vector<V>& from, std::vector<V>& to, const ObjectRemap& remap) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) CopyFieldValue(from[i], to[i], remap);
  }
};

template <class V>
void CopyFieldValue(const V& from, V& to, const ObjectRemap& remap) {
  if constexpr (requires { FieldCodec<V>::Copy(from, to, remap); })
    FieldCodec<V>::Copy(from, to, remap);
  else
    to = from;
}

struct FieldInfo {
  std::string name;
  std::function<std::string(Component&, const nlohmann::json&, BuildContext&)> read;
  std::function<void(const Component&, Component&, const ObjectRemap&)> copy;
};

struct TypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<std::pair<std::string, std::function<void(Component&, const std::string&)>>> messages;

  const FieldInfo* FindField(std::string_view fieldName) const;
};

class TypeRegistry;

// Adds fields and messages to a registered type.
template <class T>
class TypeBuilder {
 public:
  TypeBuilder(TypeRegistry& registry, TypeInfo& info) : _registry(registry), _info(info) {}

  template <class V, class C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Field(std::string name, V C::*member) {
    _info.fields.push_back(FieldInfo{
        std::move(name),
        [member](Component& c, const nlohmann::json& j, BuildContext& context) {
          return FieldCodec<V>::Read(j, static_cast<T&>(c).*member, context);
        },
        [member](const Component& from, Component& to, const ObjectRemap& remap) {
          CopyFieldValue(static_cast<const T&>(from).*member, static_cast<T&>(to).*member, remap);
        }});
    return *this;
  }

  template <class C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Message(std::string name, void (C::*method)(const std::string&)) {
    _info.messages.emplace_back(std::move(name), [method](Component& c, const std::string& text) {
      (static_cast<T&>(c).*method)(text);
    });
    return *this;
  }

  // Takes over the fields and messages of an already registered base type.
  template <class Base>
    requires std::is_base_of_v<Base, T>
  TypeBuilder& Inherit();

 private:
  TypeRegistry& _registry;
  TypeInfo& _info;
};

class TypeRegistry {
 public:
  // Registers T under `name` (replacing an earlier registration of that name).
  template <class T>
    requires std::is_base_of_v<Component, T> && std::is_default_constructible_v<T>
  TypeBuilder<T> Register(std::string name) {
    auto info = std::make_unique<TypeInfo>();
    info->name = std::move(name);
    info->type = typeid(T);
    info->create = [] { return std::make_unique<T>(); };
    TypeInfo& stored = Add(std::move(info));
    return TypeBuilder<T>(*this, stored);
  }

  const TypeInfo* Find(std::string_view name) const;
  const TypeInfo* Find(const std::type_info& type) const;
  // The registered name of a component's type, or its C++ type name when it is not registered.
  std::string NameOf(const Component& component) const;

 private:
  TypeInfo& Add(std::unique_ptr<TypeInfo> info);
  std::vector<std::unique_ptr<TypeInfo>> _types;
};

template <class T>
template <class Base>
  requires std::is_base_of_v<Base, T>
TypeBuilder<T>& TypeBuilder<T>::Inherit() {
  if (const TypeInfo* base = _registry.Find(typeid(Base))) {
    _info.fields.insert(_info.fields.end(), base->fields.begin(), base->fields.end());
    _info.messages.insert(_info.messages.end(), base->messages.begin(), base->messages.end());
  }
  return *this;
}

}  // namespace engine
