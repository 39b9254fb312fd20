// Content made by the content builder and opened offline, for tests and benchmarks: a scratch
// folder, an engine on a manual clock whose built-in resources and data folders lie in it, the
// asset system up with a fresh signing key, and the package "DefaultPackage" built from a source
// folder into the built-in resources and opened from there as the default package.
//
// Main thread only. Free of gtest so that benchmarks can use it: a failed step throws. Not for
// tests of opening itself, which want each operation's failure reported (they use OpenOffline).
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Engine.h"
#include "support/StepWithin.h"

namespace testing_support {

// Writes `bytes` to `file`, making its folders.
inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens `package` offline over `fileSystem`: initializes it, requests its version and makes that
// version's manifest active. `run` waits for one operation and says whether it succeeded; opening
// stops at the first that did not. True when all three succeeded.
inline bool OpenOffline(assets::Package& package, assets::FileSystemParameters fileSystem,
                        const std::function<bool(const std::shared_ptr<assets::AsyncOperation>&)>& run) {
  if (!run(package.InitializeAsync(assets::InitializeParameters::Offline(std::move(fileSystem))))) return false;
  auto version = package.RequestPackageVersionAsync();
  if (!run(version)) return false;
  return run(package.UpdatePackageManifestAsync(version->PackageVersion()));
}

class OfflineContent {
 public:
  // A fresh scratch folder "<prefix>-XXXXXX" under the temporary folder, the engine and the
  // asset system; nothing built yet.
  explicit OfflineContent(const std::string& prefix) : key(crypto::Ed25519PrivateKey::Generate()) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    scratch = pattern;
    engine::EngineOptions options;
    options.clock = clock;
    options.resourcesDirectory = scratch / "resources";
    options.dataDirectory = scratch / "data";
    engine = std::make_unique<engine::Engine>(std::move(options));
    assets::AssetSystem::Initialize({.manifestPublicKey = crypto::Base64Encode(key.PublicKey().Raw())});
  }
  ~OfflineContent() {
    assets::AssetSystem::Destroy();
    engine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  OfflineContent(const OfflineContent&) = delete;
  OfflineContent& operator=(const OfflineContent&) = delete;

  // Advances the clock by `seconds` and runs one frame, `frames` times.
  void Step(int frames = 1, double seconds = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) {
      clock->Advance(seconds);
      engine->Frame();
    }
  }

  // Builds `source` as version 1.0.0 into the built-in resources, opens the package offline and
  // makes it the default package. Throws when an operation fails or does not end within 20 s of
  // real time (the asset system's worker runs in real time).
  void BuildAndOpen(const std::filesystem::path& source) {
    assets::BuildOptions build;
    build.sourceFolder = source;
    build.version = "1.0.0";
    build.outputFolder = scratch / "resources" / "Packages" / "DefaultPackage";
    build.signingKey = &key;
    if (const auto built = assets::BuildPackage(build); !built) throw std::runtime_error(built.error());
    package = assets::AssetSystem::CreatePackage("DefaultPackage");
    OpenOffline(*package, assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(),
                [this](const std::shared_ptr<assets::AsyncOperation>& op) {
                  if (!StepWithin([&] { return op->IsDone(); }, [this] { Step(); }, std::chrono::seconds(20),
                                  std::chrono::microseconds(200)))
                    throw std::runtime_error("content setup: an operation did not end within 20 s");
                  if (op->Status() != assets::OperationStatus::Succeed)
                    throw std::runtime_error("content setup failed: " + op->Error());
                  return true;
                });
    assets::AssetSystem::SetDefaultPackage(package);
  }

  crypto::Ed25519PrivateKey key;
  std::filesystem::path scratch;
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::Engine> engine;
  std::shared_ptr<assets::Package> package;  // "DefaultPackage", once built and opened
};

}  // namespace testing_support
