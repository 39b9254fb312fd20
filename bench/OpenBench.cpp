// bench_open: our side of bench_compare's opening comparisons, a whole process as the tools it
// is compared with are (its start, its set-up and its exit are in the time that bench_compare
// takes of it):
//
//   bench_open bundle BUILTIN KEY
//       opens the offline package "PkgBig" whose built-in copy is in BUILTIN and loads every entry
//       of its encrypted bundle synchronously, the way the game does (the file's check, the
//       decryption through the game's hook, the bundle's opening);
//   bench_open package BASE PACKAGE CACHE KEY
//       opens package PACKAGE served at BASE over its full cache CACHE (asset system, initialise,
//       version, manifest) and runs a downloader of what is missing: nothing.
//
// KEY is the Base64 public key that the content's manifests were signed with. The engine runs on
// the real clock, frames 1 ms apart (these are the asset system's opens, not a start at the
// launcher's frame rate). Exits 0 when everything opened and checked, else 1 with the reason on
// standard error.
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/support/AssetRuntime.h"
#include "bench/support/ServedPackages.h"
#include "platform/assets/Objects.h"

namespace {

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

void OpenBundle(const std::string& builtin, const std::string& key) {
  bench::AssetRuntime runtime(std::chrono::milliseconds(1), key);
  auto package = runtime.OpenOffline("PkgBig", builtin);
  Require(package != nullptr, "the package did not open");
  for (int i = 0; i < bench::kEncryptedEntries; ++i) {
    auto handle = package->LoadAssetSync<assets::TextAsset>(bench::EncryptedEntry(i));
    Require(handle.Status() == assets::OperationStatus::Succeed, "a load failed: " + handle.LastError());
    Require(handle.GetAssetObject<assets::TextAsset>()->bytes().size() == (1u << 20) - 64, "an entry has the wrong size");
  }
}

void OpenPackage(const std::string& base, const std::string& name, const std::string& cache, const std::string& key) {
  bench::AssetRuntime runtime(std::chrono::milliseconds(1), key);
  auto package = runtime.OpenHosted(name, base, cache);
  Require(package != nullptr, "the package did not open");
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  Require(downloader->TotalDownloadCount() == 0, "the cache is not full");
  downloader->BeginDownload();
  Require(runtime.Run(downloader), "the empty download failed");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "bundle") == 0) {
      OpenBundle(argv[2], argv[3]);
    } else if (argc == 6 && std::strcmp(argv[1], "package") == 0) {
      OpenPackage(argv[2], argv[3], argv[4], argv[5]);
    } else {
      std::cerr << "usage: bench_open bundle BUILTIN KEY | package BASE PACKAGE CACHE KEY\n";
      return 2;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "bench_open: " << error.what() << "\n";
    return 1;
  }
}
