/*
 * Turns text assets of the content into registered metadata images and running modules. In
 * DllLoadMgr, ReadDllBytes puts one file at a time into the shared _dllBytes, and the register,
 * guard and load steps read it from there, so no co_await may come between filling and using it.
 * The game-logic module also passes GuardGamePlayStart, and loaded modules are kept by name in
 * _allHotUpdateAssemblies. LoadDown shares only Metadata(), LoadModule and Location with that
 * path: it reads through the asset system itself and does not fill the map that
 * hotUpdateAssembly() searches.
 */
#include "shell/patch/DllLoadMgr.h"

#include <stdexcept>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Objects.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/CrashRecord.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/TypeRegistry.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/patch/ModuleServices.h"
#include "shell/patch/ModuleStartGuard.h"

namespace {

std::string Location(std::string_view name) { return std::string(GameConfig::META_DATA_DLL_PATH) + std::string(name); }

std::span<const std::uint8_t> View(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

constexpr std::string_view kContentPackage = "DefaultPackage";

}  // namespace

modules::MetadataRegistry& DllLoadMgr::Metadata() {
  static modules::MetadataRegistry* registry = new modules::MetadataRegistry;  // lives with the process
  return *registry;
}

// The first call creates the loader, which fixes its "modules" folder from the engine's data
// directory at that moment; later calls reuse it. It is never deleted, so no static destructor can
// take it away from modules still in use at exit.
std::shared_ptr<modules::Module> DllLoadMgr::LoadModule(const std::vector<std::uint8_t>& image, const std::string& name) {
  engine::Engine& engine = engine::Engine::Instance();
  static modules::ModuleLoader* loader = new modules::ModuleLoader(engine.DataDirectory() / "modules");
  modules::ModuleHost host;
  host.engine = &engine;
  host.types = &engine.Types();
  host.service = &ModuleService;
  return loader->Load(View(image), name, host);
}

// Splits the list at semicolons and keeps empty pieces: "a.dll;b.dll;" gives "a.dll", "b.dll" and
// "", and an empty text gives one empty entry. The caller therefore has to skip empty names. No
// value means that the list asset itself was not found.
std::optional<std::vector<std::string>> DllLoadMgr::GetMetaDataDllToLoad() {
  auto asset = std::dynamic_pointer_cast<assets::TextAsset>(
      AADownLoadMgr::Instance().LoadAsset(std::string(GameConfig::META_DATA_DLLS_TO_LOAD_PATH)));
  if (!asset) return std::nullopt;
  std::vector<std::string> entries;
  const std::string_view text = asset->text();
  std::size_t start = 0;
  for (;;) {
    const auto semicolon = text.find(';', start);
    entries.emplace_back(text.substr(start, semicolon == std::string_view::npos ? text.npos : semicolon - start));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  // The entries own copies of their text, so none of them points into the asset once it is handed
  // back.
  AADownLoadMgr::Instance().UnloadAsset(asset);
  return entries;
}

void DllLoadMgr::ReadDllBytes(const std::string& path) {
  AADownLoadMgr& manager = AADownLoadMgr::Instance();
  auto asset = std::dynamic_pointer_cast<assets::TextAsset>(manager.LoadAsset(path));
  if (!asset) asset = std::dynamic_pointer_cast<assets::TextAsset>(manager.LoadAsset(path + ".bytes"));
  // When both look-ups fail the buffer is emptied instead of keeping the previous file's bytes.
  // Callers test for an empty buffer, so a missing file and a file of no bytes are treated alike.
  _dllBytes = asset ? asset->bytes() : std::vector<std::uint8_t>{};
  manager.UnloadAsset(asset);
}

engine::Routine DllLoadMgr::LoadMetadataForAOTAssemblies() {
  const auto names = GetMetaDataDllToLoad();
  // Without a list the routine ends here and skips the frame's wait below.
  if (!names || names->empty()) co_return;
  for (const std::string& name : *names) {
    if (name.empty()) continue;
    ReadDllBytes(Location(name));
    // A refused image changes nothing; the launch goes on.
    if (!_dllBytes.empty()) Metadata().Register(View(_dllBytes), modules::MetadataMode::SuperSet);
  }
  co_await engine::NextFrame{};
}

engine::Routine DllLoadMgr::LoadGamePlayDependencyAssemblies() {
  for (const std::string& name : _gamePlayDependencyDlls) co_await LoadSingleHotUpdateAssembly(name);
}

engine::Routine DllLoadMgr::LoadGamePlayAssemblies() {
  co_await LoadSingleHotUpdateAssembly(std::string(GameConfig::GAMEPLAY_DLL_NAME));
}

engine::Routine DllLoadMgr::LoadAssemblies() { co_await engine::NextFrame{}; }

// The name is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could outlive the caller's string across the wait at the end.
engine::Routine DllLoadMgr::LoadSingleHotUpdateAssembly(std::string dllName) {
  ReadDllBytes(Location(dllName));
  if (_dllBytes.empty()) {
    // The launch checks for the game code before it comes here (RequiredContent); the game code
    // may still name a module its content lacks, which loads nothing.
    engine::Log::Warning("code loading: " + dllName + " is not in the content; nothing loaded");
  } else {
    // Tested before LoadModule, since loading runs the entry point and a second run could not be
    // taken back. The exception is not a ModuleError and is thrown outside the try, so it shows no
    // tip.
    if (_allHotUpdateAssemblies.contains(dllName))
      throw std::invalid_argument("code loading: " + dllName + " is loaded already");
    try {
      // Inside the try, so that a refusal reaches the player through the same tip as a failed
      // load, and ahead of LoadModule, so that the start is on record before any module code runs.
      if (dllName == GameConfig::GAMEPLAY_DLL_NAME) GuardGamePlayStart();
      // The entry is added only after LoadModule returns. While the entry point runs,
      // hotUpdateAssembly() still gives nullptr, and a load that throws leaves no entry behind.
      _allHotUpdateAssemblies.emplace(dllName, LoadModule(_dllBytes, dllName));
      engine::Log::Info("code loading: " + dllName + " loaded");
    } catch (const modules::ModuleError& error) {
      // The launch ends here; the player learns of it instead of waiting on the loading screen.
      ShowTip(I18NFramework::I18NModule::Str(70000182), LoadTipState::InitFail);
      // Rethrown so that the routine ends with the error and whoever awaits it does not go on as
      // if the module were there.
      throw;
    }
  }
  co_await engine::NextFrame{};
}

void DllLoadMgr::GuardGamePlayStart() {
  const auto package = assets::AssetSystem::TryGetPackage(std::string(kContentPackage));
  const std::string version = package ? package->GetPackageVersion() : std::string();
  // Hashes the same buffer that LoadModule receives next, so the record names exactly the image
  // that runs.
  const std::string sha256 = crypto::HexEncode(crypto::Sha256Digest(View(_dllBytes)));
  if (!ModuleStartGuard::Instance().MayStart(version, sha256))
    throw modules::ModuleError("HotUpdate.dll is refused: it ended the starts before this one");
  // A crash from here on is reported with the module it ran.
  if (engine::CrashRecorder* recorder = engine::CrashRecorder::Current()) {
    // Set only once the guard has agreed, so a refused module is not named in a crash record as
    // the one that ran.
    recorder->SetFact(CrashReportFacts::ContentVersion, version);
    recorder->SetFact(CrashReportFacts::Module, sha256);
  }
}

std::shared_ptr<modules::Module> DllLoadMgr::hotUpdateAssembly() const {
  auto it = _allHotUpdateAssemblies.find(std::string(GameConfig::GAMEPLAY_DLL_NAME));
  return it == _allHotUpdateAssemblies.end() ? nullptr : it->second;
}

// [SECTION] LoadDown

const std::vector<std::string>& LoadDown::BuiltinAotList() {
  static const std::vector<std::string> names = {
      "TweenKit.dll",       "AnalyticsTasks.dll", "ProtoMessages.dll",  "JsonKit.dll",       "NotUpdateAssembly.dll",
      "System.Core.dll",    "System.dll",         "FlowGraph.Core.dll", "EngineBridge.dll",  "EngineCore.dll",
      "EngineJson.dll",     "EngineUI.dll",       "AssetPackages.dll",  "mscorlib.dll"};
  return names;
}

void LoadDown::OnStart() {
  s_self = this;
  StartDLL();
}

void LoadDown::StartDLL() {
  // Appends to whatever names the list already holds, and those are registered first; a name whose
  // asset is missing is passed over without a message.
  aotDllList.insert(aotDllList.end(), BuiltinAotList().begin(), BuiltinAotList().end());
  for (const std::string& name : aotDllList) {
    auto handle = assets::AssetSystem::LoadAssetSync(Location(name), assets::AssetType::Text);
    if (auto asset = handle.GetAssetObject<assets::TextAsset>())
      DllLoadMgr::Metadata().Register(View(asset->bytes()), modules::MetadataMode::SuperSet);
  }
  auto handle = assets::AssetSystem::LoadAssetSync(Location(GameConfig::GAMEPLAY_DLL_NAME), assets::AssetType::Text);
  if (auto asset = handle.GetAssetObject<assets::TextAsset>()) {
    // A ModuleError is not caught here, so it leaves StartDLL before the scene change is started;
    // a missing module only logs and still goes on to the scene.
    DllLoadMgr::LoadModule(asset->bytes(), std::string(GameConfig::GAMEPLAY_DLL_NAME));
  } else {
    engine::Log::Warning("boot: HotUpdate.dll is not in the content; nothing loaded");
  }
  // Comes after the load because the module's entry point registers the component types that the
  // scene may need.
  StartRoutine(jumpScene());
}

engine::Routine LoadDown::jumpScene() {
  co_await engine::WaitSeconds{0.03};
  assets::AssetSystem::LoadSceneAsync(GameConfig::START_SCENE_NAME, assets::LoadSceneMode::Single,
                                      assets::LocalPhysicsMode::None, false, 100);
}

void RegisterPatchTypes(engine::TypeRegistry& types) { types.Register<LoadDown>("LoadDown"); }
