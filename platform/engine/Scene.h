// engine::Scene and the scene file format.
//
// A scene is a named set of root entities. Scene files are JSON:
//
//   { "entities": [
//       { "name": "Launcher", "active": true,
//         "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//         "components": [ { "type": "GameStart", "LoginUseSDK": true, "loading": "Canvas/Loading" } ],
//         "children": [ ... ] } ] }
//
// A component entry names a registered type (TypeRegistry) and gives field values by field name;
// a reference field gives the "/"-separated path of the target entity from a root of the same
// scene. What cannot be used (text that is not JSON, an unknown type, an unknown field, a value of
// the wrong type, a path to nothing) is logged as one line naming the file and the entry, and the
// rest loads. An entity template (an asset) is one entity object of the same form.
//
// Scenes are found by name through SceneSource objects: the built-in resources ("Scenes/Name"),
// and the asset system's packages once it is up. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Entity.h"

namespace engine {

enum class SceneMode { Single, Additive };

// "single" or "additive".
std::string_view SceneModeName(SceneMode mode);

class Scene {
 public:
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  const std::string& name() const { return _name; }
  const std::vector<std::unique_ptr<Entity>>& roots() const { return _roots; }
  // A new root entity of this scene.
  Entity& CreateRoot(std::string name);
  // The entity at a "/"-separated path from a root ("Canvas/Loading"), or nullptr.
  Entity* Find(std::string_view path) const;
  // True for the scene that holds entities marked to survive scene changes.
  bool IsSurviveScene() const { return _survive; }

 private:
  friend class Engine;
  friend class Entity;
  explicit Scene(std::string name, bool survive = false) : _name(std::move(name)), _survive(survive) {}

  std::string _name;
  bool _survive = false;
  bool _unloading = false;
  std::vector<std::unique_ptr<Entity>> _roots;
};

// Finds scene files by name.
class SceneSource {
 public:
  virtual ~SceneSource() = default;
  // The scene file's text, or no value when this source has no scene of that name.
  virtual std::optional<std::string> FindScene(std::string_view name) = 0;
};

}  // namespace engine
