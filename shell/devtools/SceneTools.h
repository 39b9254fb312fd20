// Rotate, PathfindTool, TilemapTool and TilemapLoad: small scene components for development.
//
// Rotate turns its entity about the vertical axis at 100 degrees per second of scaled time,
// keeping the other two angles as it first read them. PathfindTool holds two settings that editor
// tooling reads (the tooling is not part of this program); TilemapTool and TilemapLoad are hooks
// with no behaviour yet. Main thread only, like every component. Nothing in the launcher uses
// them: developers attach them to objects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Graphics.h"

namespace engine {
class TypeRegistry;
}

class Rotate : public engine::Component {
 public:
  // Degrees the entity turns per second of scaled time.
  static constexpr float kDegreesPerSecond = 100;

  // Takes the entity's Euler angles as the starting angles.
  void OnStart() override;
  // Adds this frame's turn to the y angle and writes all three angles to the entity.
  void OnUpdate() override;

 private:
  engine::Vector3 angle;  // degrees
};

class PathfindTool : public engine::Component {
 public:
  std::string saveFileName = "graph";         // file name the editor tooling saves the graph to
  engine::Vector2 grapgSize{1200.0f, 1200.0f};  // size of the graph the tooling builds
};

class TilemapTool : public engine::Component {
 public:
  // Does nothing.
  void Load(std::int32_t level);
};

class TilemapLoad {
 public:
  // Does nothing.
  void Load();
};

// Registers Rotate, PathfindTool (with its two settings) and TilemapTool.
void RegisterDevtoolsTypes(engine::TypeRegistry& types);
