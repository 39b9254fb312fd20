// assets::AssetSystem: the process's package manager: packages by name, the default package,
// the operation scheduler, and the settings every package shares.
//
//   assets::AssetSystem::Initialize({.manifestPublicKey = settings.manifestPublicKey});
//   auto package = assets::AssetSystem::TryGetPackage("DefaultPackage");
//   if (!package) package = assets::AssetSystem::CreatePackage("DefaultPackage");
//   auto init = package->InitializeAsync(assets::InitializeParameters::Offline(
//       assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(hook)));
//   co_await init;  ...  assets::AssetSystem::SetDefaultPackage(package);
//
// Initialize() ties the system to the engine that exists then: its scheduler runs as that
// engine's frame step, and the default package serves that engine's scene loading by name.
// Destroy() ends every package and operation (Initialize() may then run again).
//
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/Handles.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Package.h"

namespace assets {

struct AssetSystemOptions {
  // Base64 of the Ed25519 public key that signs manifests. Empty: every signed manifest is
  // refused (only editor simulation, which reads no manifest file, works).
  std::string manifestPublicKey;
  // Refuse a manifest whose sequence is below the highest a package accepted before (an old signed
  // manifest served again); off, a studio may roll back by serving an older version.
  bool refuseOlderManifest = false;
};

class AssetSystem {
 public:
  // [SECTION] The system

  // Starts the system on the current engine; a second call only replaces the options.
  static void Initialize(AssetSystemOptions options = {});
  static bool Initialized();
  // Ends every package and operation.
  static void Destroy();
  // Replaces the manifest public key (Base64); for the next manifests read.
  static void SetManifestPublicKey(std::string base64);
  static const std::string& ManifestPublicKey();
  // Whether packages refuse manifests older than one they accepted (AssetSystemOptions).
  static bool RefuseOlderManifest();

  // [SECTION] Operations

  // Hands a custom (or any) operation to the scheduler; it starts in the next frame.
  static void StartOperation(std::shared_ptr<AsyncOperation> operation);
  // The scheduler (for the packages).
  static OperationScheduler& Scheduler();

  // [SECTION] Packages

  // A new package; throws std::invalid_argument when the name is taken or unusable.
  static std::shared_ptr<Package> CreatePackage(const std::string& packageName);
  // The package of that name; throws std::out_of_range when there is none.
  static std::shared_ptr<Package> GetPackage(const std::string& packageName);
  // The package of that name, or nullptr.
  static std::shared_ptr<Package> TryGetPackage(const std::string& packageName);
  static bool ContainsPackage(const std::string& packageName);
  // Ends and forgets the package (its handles become invalid, its operations fail). False when
  // there is none.
  static bool DestroyPackage(const std::string& packageName);
  // The package that the shorthands below and the engine's scene loading use.
  static void SetDefaultPackage(std::shared_ptr<Package> package);
  static std::shared_ptr<Package> DefaultPackage();

  // [SECTION] Shorthands on the default package (invalid handles when there is none)

  static AssetHandle LoadAssetSync(std::string_view location, AssetType type = AssetType::Any);
  static AssetHandle LoadAssetAsync(std::string_view location, AssetType type = AssetType::Any, unsigned priority = 0);
  static SceneHandle LoadSceneAsync(std::string_view location, LoadSceneMode mode = LoadSceneMode::Single,
                                    LocalPhysicsMode physicsMode = LocalPhysicsMode::None, bool suspendLoad = false,
                                    unsigned priority = 100);

  // [SECTION] Editor simulation

  // Names the content source folder of a package for editor simulation.
  static void SetContentSourceFolder(const std::string& packageName, std::filesystem::path folder);
  // The root folder of the package's simulated build (its content source folder); the empty
  // path (and an error in the log) when none was named, which the initialisation then refuses.
  static std::filesystem::path SimulateBuild(const std::string& packageName);
};

}  // namespace assets
