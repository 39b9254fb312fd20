#include "shell/common/HostOptions.h"

#include "platform/engine/Engine.h"

const HostOptions& CurrentHostOptions() {
  static const HostOptions defaults;
  const engine::Engine* engine = engine::Engine::Current();
  const HostOptions* given = engine ? engine->Host<HostOptions>() : nullptr;
  return given ? *given : defaults;
}
