// The one C entry point of a game-logic module, and what the host hands it.
//
// A game-logic module is a shared library image carried as bytes in the content. It exports
//
//   extern "C" int GameModuleEntry(const modules::ModuleHost* host);
//
// which registers the module's component types with host->types (so content scenes can name them)
// and may keep host->services to reach the shell's services. It returns 0 on success; any other
// value is a failure the host reports. Nothing of the host calls into the module otherwise.
//
// Modules are built with the same compiler and headers as the host; the host program exports its
// symbols so the module's classes can derive from the engine's.
#pragma once

#include <cstdint>

namespace engine {
class Engine;
class TypeRegistry;
}  // namespace engine

namespace modules {

// Raised when the host and a module disagree on this structure.
inline constexpr std::uint32_t kModuleAbiVersion = 1;

// The exported name of the entry point.
inline constexpr const char* kModuleEntryName = "GameModuleEntry";

struct ModuleHost {
  std::uint32_t abiVersion = kModuleAbiVersion;
  engine::Engine* engine = nullptr;        // the running engine
  engine::TypeRegistry* types = nullptr;   // where the module registers its component types
  // Looks a host service up by name ("" or unknown: nullptr); the meaning of each pointer is the
  // host's contract with its modules.
  void* (*service)(const char* name) = nullptr;
};

using ModuleEntry = int (*)(const ModuleHost* host);

}  // namespace modules
