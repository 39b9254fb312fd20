// DllLoadMgr: loads the game logic that came with the content, and LoadDown, a minimal boot path
// that does the same from a built-in list and enters "Scenes/Main" itself.
//
// The launch runs the three routines one after the other once the content is up to date:
// supplementary metadata for the code built into the application (the names in
// "TextAssets/MetaDataDllToLoad", each read from "Scripts/" + name), the dependency modules (none
// by default), and the game-logic module "HotUpdate.dll". Every file is a text asset of
// "DefaultPackage" whose bytes are used as they are; a missing location is tried again with
// ".bytes" appended. A module runs its entry point when it loads (it registers its component types
// for the scenes of the content) and stays loaded for the life of the process.
//
// Before "HotUpdate.dll" runs, ModuleStartGuard records which module the start is about to run
// and may refuse one that ended the starts before it (the InitFail tip, as for an image that does
// not load); the crash recorder learns the module's content version and hash.
//
// Code is downloaded content that runs: it is read only through the content package, whose
// manifest signature and file hashes the asset system has verified. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Singleton.h"
#include "platform/modules/MetadataRegistry.h"
#include "platform/modules/ModuleLoader.h"

namespace engine {
class TypeRegistry;
}

// The facts of a crash record that name the module (CrashReports reads them back).
namespace CrashReportFacts {
inline constexpr std::string_view ContentVersion = "contentVersion";
inline constexpr std::string_view Module = "moduleSha256";
}  // namespace CrashReportFacts

class DllLoadMgr : public engine::Singleton<DllLoadMgr> {
 public:
  static DllLoadMgr& self() { return Instance(); }

  // Registers the metadata images the list names (all within one frame), then waits one frame.
  engine::Routine LoadMetadataForAOTAssemblies();
  // Loads the dependency modules in list order.
  engine::Routine LoadGamePlayDependencyAssemblies();
  // Loads "HotUpdate.dll".
  engine::Routine LoadGamePlayAssemblies();
  // Waits one frame and does nothing else.
  engine::Routine LoadAssemblies();

  // The module loaded as "HotUpdate.dll", or nullptr.
  std::shared_ptr<modules::Module> hotUpdateAssembly() const;
  // What the metadata images registered (for the game code's questions).
  static modules::MetadataRegistry& Metadata();
  // Loads a module image and runs its entry point with the shell's services (the engine, its
  // type registry, and the look-up of ModuleServices.h); throws
  // modules::ModuleError when it cannot.
  static std::shared_ptr<modules::Module> LoadModule(const std::vector<std::uint8_t>& image, const std::string& name);

 private:
  friend class engine::Singleton<DllLoadMgr>;
  DllLoadMgr() = default;

  std::optional<std::vector<std::string>> GetMetaDataDllToLoad();
  void ReadDllBytes(const std::string& path);
  engine::Routine LoadSingleHotUpdateAssembly(std::string dllName);
  // Before the game-logic module in _dllBytes runs: asks the crash-loop guard, which records it
  // (throws modules::ModuleError when the guard refuses it), and gives the crash recorder its
  // content version and hash.
  void GuardGamePlayStart();

  std::vector<std::uint8_t> _dllBytes;
  std::map<std::string, std::shared_ptr<modules::Module>> _allHotUpdateAssemblies;
  const std::vector<std::string> _gamePlayDependencyDlls{};  // none: the shell adds nothing
};

// The minimal boot component: loads the built-in list's metadata and "HotUpdate.dll" from the
// default package, then enters "Scenes/Main".
class LoadDown : public engine::Component {
 public:
  static LoadDown* self() { return s_self.get(); }

  bool loadDllIsOk = false;
  std::vector<std::string> aotDllList;
  std::int32_t index = 0;

  void OnStart() override;
  void StartDLL();
  engine::Routine jumpScene();

  // The application's ahead-of-time assemblies whose metadata the boot path registers.
  static const std::vector<std::string>& BuiltinAotList();

 private:
  static inline engine::Ref<LoadDown> s_self;
};

// Registers the component types of shell/patch: LoadDown.
void RegisterPatchTypes(engine::TypeRegistry& types);
