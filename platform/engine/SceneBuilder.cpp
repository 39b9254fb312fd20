/*
 * Builds entity trees from JSON in two passes. The first walks the document recursively, creating
 * entities and components and setting fields, while references are queued as callbacks in the
 * shared build context. The second runs that queue once all roots exist, so a reference may point
 * to an entity that appears later in the file. A bad entry is logged and passed over without
 * stopping its siblings.
 */
#include "platform/engine/SceneBuilder.h"

#include "platform/engine/Log.h"

namespace engine {
namespace {

using nlohmann::json;

// The codec answers with an error text, so an empty string means the vector was read.
bool ReadVector(const json& j, Vector3& out) {
  BuildContext unused;
  return FieldCodec<Vector3>::Read(j, out, unused).empty();
}

}  // namespace

void SceneBuilder::Problem(const std::string& text) const { Log::Error(_source + ": " + text); }

std::vector<std::unique_ptr<Entity>> SceneBuilder::BuildScene(std::string_view text) {
  std::vector<std::unique_ptr<Entity>> roots;
  // With exceptions off, a syntax error yields a discarded value, which has to be tested before
  // anything else is read from the document.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    Problem("not a JSON document; scene not loaded");
    return roots;
  }
  // The order of these tests matters: indexing a const JSON object by a missing key is undefined,
  // so the key is checked first.
  if (!document.is_object() || !document.contains("entities") || !document["entities"].is_array()) {
    Problem("a scene file is an object with an \"entities\" list; scene not loaded");
    return roots;
  }
  for (const auto& entry : document["entities"]) {
    if (auto entity = BuildEntity(entry, "")) roots.push_back(std::move(entity));
  }
  ResolveReferences(roots);
  return roots;
}

std::unique_ptr<Entity> SceneBuilder::BuildTemplate(std::string_view text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) {
    Problem("an entity template is a JSON object; not loaded");
    return nullptr;
  }
  std::vector<std::unique_ptr<Entity>> roots;
  if (auto entity = BuildEntity(document, "")) roots.push_back(std::move(entity));
  // The single root is the whole search space here, so a template's reference paths begin with the
  // template's own name.
  ResolveReferences(roots);
  return roots.empty() ? nullptr : std::move(roots.front());
}

// The parent path is empty for a root and serves only the messages: "Canvas" with a child
// "Loading" gives "Canvas/Loading". Returns null only when the entry is not an object.
std::unique_ptr<Entity> SceneBuilder::BuildEntity(const json& j, const std::string& parentPath) {
  if (!j.is_object()) {
    Problem("entity under '" + parentPath + "' is not an object; skipped");
    return nullptr;
  }
  std::string name = "Entity";
  if (auto it = j.find("name"); it != j.end()) {
    if (it->is_string()) name = it->get<std::string>();
    else Problem("entity under '" + parentPath + "': \"name\" is not a text; named \"Entity\"");
  }
  const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  auto entity = Entity::CreateDetached(name);

  // Keys come in the JSON library's order, not necessarily that of the file. The name is therefore
  // read before the loop, since messages and child paths depend on it.
  for (const auto& [key, value] : j.items()) {
    if (key == "name") continue;
    if (key == "active") {
      if (value.is_boolean()) entity->SetActive(value.get<bool>());
      else Problem("entity '" + path + "': \"active\" expects true or false; ignored");
    } else if (key == "position" || key == "rotation" || key == "scale") {
      Vector3& target = key == "position" ? entity->transform.position
                        : key == "rotation" ? entity->transform.eulerAngles
                                            : entity->transform.scale;
      if (!ReadVector(value, target)) Problem("entity '" + path + "': \"" + key + "\" expects [x, y, z]; ignored");
    } else if (key == "components") {
      if (!value.is_array()) {
        Problem("entity '" + path + "': \"components\" is not a list; ignored");
        continue;
      }
      for (const auto& component : value) BuildComponent(*entity, component, path);
    } else if (key == "children") {
      if (!value.is_array()) {
        Problem("entity '" + path + "': \"children\" is not a list; ignored");
        continue;
      }
      for (const auto& child : value) {
        if (auto built = BuildEntity(child, path)) {
          // The parent link is a plain pointer, while ownership runs downwards through the child
          // list. It stays valid when the parent's unique_ptr is moved, because the entity itself
          // does not move.
          built->_parent = entity.get();
          entity->_children.push_back(std::move(built));
        }
      }
    } else {
      Problem("entity '" + path + "': unknown key \"" + key + "\"; ignored");
    }
  }
  return entity;
}

void SceneBuilder::BuildComponent(Entity& entity, const json& j, const std::string& path) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
    Problem("entity '" + path + "': a component entry needs a \"type\" text; skipped");
    return;
  }
  const std::string typeName = j["type"].get<std::string>();
  const TypeInfo* type = _types.Find(typeName);
  if (!type) {
    Problem("entity '" + path + "': unknown component type \"" + typeName + "\"; skipped");
    return;
  }
  auto component = type->create();
  // Taken before the move below; the component keeps its address when the entity takes ownership.
  Component& added = *component;
  added._entity = &entity;
  entity._components.push_back(std::move(component));
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    if (key == "type") continue;
    if (key == "enabled") {
      if (value.is_boolean()) added.enabled = value.get<bool>();
      else Problem("entity '" + path + "', component '" + typeName + "': \"enabled\" expects true or false");
      continue;
    }
    const FieldInfo* field = type->FindField(key);
    if (!field) {
      Problem("entity '" + path + "', component '" + typeName + "': unknown field \"" + key + "\"; ignored");
      continue;
    }
    // Marks where this field's references start in the queue. With 3 already queued and 2 added by
    // the field, entries 3 and 4 are its own: a failed read cuts the queue back to 3, and a
    // successful one wraps just those two.
    const std::size_t pendingBefore = _context.pendingReferences.size();
    if (std::string error = field->read(added, value, _context); !error.empty()) {
      _context.pendingReferences.resize(pendingBefore);
      Problem("entity '" + path + "', component '" + typeName + "', field \"" + key + "\": " + error +
              "; field left at its default");
      continue;
    }
    // Name resolution failures of this field's references are reported with its entry.
    for (std::size_t i = pendingBefore; i < _context.pendingReferences.size(); ++i) {
      auto resolve = std::move(_context.pendingReferences[i]);
      // The wrapper runs after this function has returned, so the path, type name and key are
      // captured as copies. It also holds this builder, which must outlive the queue.
      _context.pendingReferences[i] = [resolve = std::move(resolve), this, path, typeName, key]() {
        std::string error = resolve();
        if (!error.empty())
          Problem("entity '" + path + "', component '" + typeName + "', field \"" + key + "\": " + error +
                  "; left empty");
        // The failure has already been logged with its full location, so nothing is passed on.
        return std::string();
      };
    }
  }
}

// Searches the given roots directly, as they belong to no scene yet. "Canvas/Loading" is split at
// the first slash, and a later root with the same name is tried when the first lacks the child.
// The resolver refers to the caller's list, so the queue is run before returning.
void SceneBuilder::ResolveReferences(const std::vector<std::unique_ptr<Entity>>& roots) {
  _context.resolve = [&roots](std::string_view path) -> Entity* {
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const auto& root : roots) {
      if (root->name() != first) continue;
      if (slash == std::string_view::npos) return root.get();
      if (Entity* found = root->FindChild(path.substr(slash + 1))) return found;
    }
    return nullptr;
  };
  for (auto& resolve : _context.pendingReferences) resolve();
  // Emptied so that another build with this builder does not run callbacks that point into these
  // entities.
  _context.pendingReferences.clear();
}

}  // namespace engine
