// RegisterShellTypes: makes the shell's component types known to the engine's type registry, so
// scene files (the launcher's first scene, content scenes) can name them.
#pragma once

namespace engine {
class TypeRegistry;
}

// Registers every component type of the shell with its scene fields and message methods: each
// folder's Register<Folder>Types in turn.
void RegisterShellTypes(engine::TypeRegistry& types);
