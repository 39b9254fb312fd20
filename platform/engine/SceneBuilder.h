// engine::SceneBuilder: turns scene-file JSON into detached entity trees (internal to the engine).
//
// Entities are built detached, every field is set and every reference resolved before the engine
// attaches them to a scene and runs OnCreate, so a component's OnCreate sees its whole scene.
// Problems are logged as one line each, naming the source file and the entry; the rest is built.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/Entity.h"
#include "platform/engine/TypeRegistry.h"

namespace engine {

class SceneBuilder {
 public:
  SceneBuilder(const TypeRegistry& types, std::string source) : _types(types), _source(std::move(source)) {}

  // Parses scene-file text: the root entities, or nothing (logged) when the text is unusable.
  std::vector<std::unique_ptr<Entity>> BuildScene(std::string_view text);
  // Parses one entity object (an entity template), or nullptr (logged) when unusable.
  std::unique_ptr<Entity> BuildTemplate(std::string_view text);

 private:
  std::unique_ptr<Entity> BuildEntity(const nlohmann::json& j, const std::string& parentPath);
  void BuildComponent(Entity& entity, const nlohmann::json& j, const std::string& path);
  void ResolveReferences(const std::vector<std::unique_ptr<Entity>>& roots);
  void Problem(const std::string& text) const;

  const TypeRegistry& _types;
  std::string _source;
  BuildContext _context;
};

}  // namespace engine
