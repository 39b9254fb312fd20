// RegisterUiTypes: the component types of the launcher's screens (loading screen, tip dialog,
// developer start panel and frame-rate overlay), so that scene files can name them.
#pragma once

namespace engine {
class TypeRegistry;
}

// Registers every component type of shell/ui with its scene fields.
void RegisterUiTypes(engine::TypeRegistry& types);
