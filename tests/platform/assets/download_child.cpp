// The child process of the download-kill test: opens the package in host mode with the given
// cache folder and content server, and downloads until it is killed (or done).
//   download_child CACHE_DIR SERVER_BASE MANIFEST_PUBLIC_KEY
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"

namespace {
template <class Op>
bool RunToEnd(engine::Engine& engine, const Op& op) {
  while (!op->IsDone()) {
    engine.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return op->Status() == assets::OperationStatus::Succeed;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  engine::Engine engine;
  web::Client client(engine.MainQueue());
  assets::AssetSystem::Initialize({.manifestPublicKey = argv[3]});
  auto package = assets::AssetSystem::CreatePackage("DefaultPackage");
  auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters();
  builtin.rootDirectory = std::filesystem::path(argv[1]) / "no-builtin";
  auto cache = assets::FileSystemParameters::CreateDefaultCacheFileSystemParameters(std::make_shared<assets::BaseUrlRemoteServices>(argv[2]));
  cache.rootDirectory = argv[1];
  if (!RunToEnd(engine, package->InitializeAsync(assets::InitializeParameters::Host(builtin, cache)))) return 3;
  auto version = package->RequestPackageVersionAsync();
  if (!RunToEnd(engine, version)) return 4;
  if (!RunToEnd(engine, package->UpdatePackageManifestAsync(version->PackageVersion()))) return 5;
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  downloader->BeginDownload();
  return RunToEnd(engine, downloader) ? 0 : 6;
}
