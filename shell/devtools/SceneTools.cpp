/*
 * Keeps an entity turning from angles held between frames, and enters three component types in a
 * registry by name.
 */
#include "shell/devtools/SceneTools.h"

#include "platform/engine/Engine.h"
#include "platform/engine/TypeRegistry.h"

void Rotate::OnStart() { angle = entity().transform.eulerAngles; }

void Rotate::OnUpdate() {
  // Scaling by the frame time keeps the speed independent of frame rate: 0.02 seconds adds 2
  // degrees.
  angle.y += kDegreesPerSecond * static_cast<float>(engine::Engine::Instance().Time().deltaTime);
  entity().transform.eulerAngles = angle;
}

void TilemapTool::Load(std::int32_t) {}

void TilemapLoad::Load() {}

void RegisterDevtoolsTypes(engine::TypeRegistry& types) {
  types.Register<Rotate>("Rotate");
  types.Register<PathfindTool>("PathfindTool")
      .Field("saveFileName", &PathfindTool::saveFileName)
      .Field("grapgSize", &PathfindTool::grapgSize);
  types.Register<TilemapTool>("TilemapTool");
}
