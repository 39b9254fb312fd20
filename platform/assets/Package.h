// assets::Package: one named content package, its file systems, versions, manifest, downloads
// and loads.
//
// Opened with InitializeAsync in a play mode:
//   editor simulation  assets come straight from a content source folder (no bundles, no hook);
//   offline            version, manifest and bundles from the built-in copy shipped beside the
//                      program ("Packages/<name>" below the built-in resources);
//   host               the version from the content server, the manifest and bundles from the
//                      built-in copy when it has them, else downloaded into the cache
//                      ("cache/<name>" below the data directory).
// Play mode 3 (web) and unknown values are refused: the initialisation fails with that reason.
//
// Every manifest is verified with the asset system's manifest public key before it is used; one
// that fails is an update failure and is never used. Every bundle file is checked against the
// manifest's size and SHA-256 as it is read, before its bytes are used (an encrypted one as it is
// stored, then opened through the file system's decryption hook). A cached file that fails is
// removed at once, so the next downloader fetches it again; a built-in one is not used again.
// Both are listed by DamagedFiles(). With the cache's fetchAgainOnLoad (Services.h), the load
// that found the damage fetches the file into the cache at once and completes with it (a
// synchronous load waits for that fetch). CheckFilesAsync checks every file ahead of its loads. Loads return handles (Handles.h); bundles stay open while
// an asset of theirs is held, and UnloadUnusedAssetsAsync frees what nobody holds any more.
// ClearUnusedCacheFilesAsync lets the cache go of what no version in use needs.
//
// Main thread only. Made and owned by AssetSystem (CreatePackage).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Downloader.h"
#include "platform/assets/Handles.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Services.h"

namespace assets {

namespace detail {
struct BundleRecord;
struct PackageState;
}  // namespace detail

// A bundle file that failed its check, when a load read it or the file check did.
struct DamagedFile {
  std::string file;      // its file name in the manifest
  bool builtin = false;  // the built-in copy's (else the cache's, which was removed)
  bool byCheck = false;  // found by CheckFilesAsync (else by a load)
};

// The answer of CheckFilesAsync: how far the check is. It succeeds once every file was checked.
class FileCheckOperation : public AsyncOperation {
 public:
  // Files to check, checked so far, and found damaged (removed or no longer used) so far.
  std::size_t TotalCount() const { return _total; }
  std::size_t CheckedCount() const { return _checked; }
  std::size_t DamagedCount() const { return _damaged; }

 protected:
  std::size_t _total = 0, _checked = 0, _damaged = 0;
};

// The answer of RequestPackageVersionAsync.
class RequestPackageVersionOperation : public AsyncOperation {
 public:
  // The version text, once the operation succeeded.
  const std::string& PackageVersion() const { return _version; }

 protected:
  friend class Package;
  std::string _version;
};

class Package : public std::enable_shared_from_this<Package> {
 public:
  explicit Package(std::string name);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::string& PackageName() const { return _name; }
  // None before InitializeAsync, Processing while it runs, then Succeed or Failed.
  OperationStatus InitializeStatus() const;
  // The play mode it was opened in.
  PlayMode Mode() const;

  // [SECTION] Versions and manifest

  // Opens the package's file systems for the play mode.
  std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters parameters);
  // Asks for the current version (host: the content server, with a time stamp appended to the
  // request when `appendTimeTicks`, so no cache answers; offline: the built-in copy).
  std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true,
                                                                             int timeout = 60);
  // Makes the manifest of `packageVersion` the active one (from the cache, the built-in copy, or
  // downloaded and verified).
  std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(std::string packageVersion, int timeout = 60);
  // The active manifest's version ("" before one is active).
  std::string GetPackageVersion() const;
  // The active manifest, or nullptr.
  std::shared_ptr<const Manifest> ActiveManifest() const;

  // [SECTION] Downloads

  // A downloader for every bundle of the active manifest that neither the built-in copy nor the
  // cache holds (a cached file whose size does not match counts as missing). Not started.
  std::shared_ptr<Downloader> CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain, int timeout);

  // [SECTION] Checking the files

  // Checks every bundle file of the active manifest that the package would read (the built-in
  // copy's, else the cache's) against its size and SHA-256 on the asset system's workers, at their
  // low priority, `lanes` files at a time (0: one per worker thread), one piece of a file per
  // worker job so that loads' jobs are not held up. The bundles that hold `firstLocations` go
  // first, in that order (a location ending in "/" names every asset below it), then the others
  // in manifest order. A cached file that fails is removed and a built-in one is no longer used,
  // both listed in DamagedFiles() and logged by name, so the next downloader fetches them; a file
  // that entered the cache again after the check read it is left alone. Files missing from both
  // copies are the downloader's and are not counted. Runs until every file is checked, whoever
  // waits for it, or until the package is destroyed.
  std::shared_ptr<FileCheckOperation> CheckFilesAsync(std::vector<std::string> firstLocations = {},
                                                      unsigned lanes = 0);

  // [SECTION] Loading

  // Whether the active manifest has an asset at `location`.
  bool CheckLocationValid(std::string_view location) const;
  // Loads an asset and completes the load before returning.
  AssetHandle LoadAssetSync(std::string_view location, AssetType type = AssetType::Any);
  template <class T>
  AssetHandle LoadAssetSync(std::string_view location) {
    return LoadAssetSync(location, AssetTypeOf<T>());
  }
  // Starts loading an asset; the scheduler completes it in later frames (higher priority first).
  AssetHandle LoadAssetAsync(std::string_view location, AssetType type = AssetType::Any, unsigned priority = 0);
  template <class T>
  AssetHandle LoadAssetAsync(std::string_view location, unsigned priority = 0) {
    return LoadAssetAsync(location, AssetTypeOf<T>(), priority);
  }
  // Loads a scene file and builds it into the engine: single mode replaces the loaded scenes,
  // additive adds to them. A suspended load waits for SceneHandle::UnSuspend().
  SceneHandle LoadSceneAsync(std::string_view location, LoadSceneMode mode = LoadSceneMode::Single,
                             LocalPhysicsMode physicsMode = LocalPhysicsMode::None, bool suspendLoad = false,
                             unsigned priority = 100);
  // Frees the assets no handle holds and the bundles no loaded asset needs.
  std::shared_ptr<AsyncOperation> UnloadUnusedAssetsAsync();

  // [SECTION] The cache

  // Removes from the cache (host mode) what no version in use needs: bundles of other versions,
  // their manifests, partial downloads of files the active manifest does not name. The active
  // manifest's files and every file name the built-in copy has stay. Refused (Failed, nothing
  // removed) while the active manifest's files are not all there, so an update that stops midway
  // leaves the version before it whole. The removal runs on the asset system's worker.
  std::shared_ptr<AsyncOperation> ClearUnusedCacheFilesAsync();

  // [SECTION] Inspection (tools and tests)

  // Bundles open now, and assets loaded (held or not yet unloaded).
  std::size_t LoadedBundleCount() const;
  std::size_t LoadedAssetCount() const;
  // The files that failed their check since the package was opened, in the order found.
  const std::vector<DamagedFile>& DamagedFiles() const;
  // The files that loads needed and could not have: damaged or missing, and not fetched again
  // (without fetchAgainOnLoad, or the fetch failed), in the order they failed.
  const std::vector<std::string>& UnrepairedFiles() const;
  // The cache folder (host mode) and the built-in folder.
  std::filesystem::path CacheRoot() const;
  std::filesystem::path BuiltinRoot() const;

  // For the asset system: ends the package (aborts its operations, invalidates its handles).
  void Destroy();
  bool IsDestroyed() const;

 private:
  friend class detail::AssetProvider;
  friend class detail::SceneLoader;
  // The provider of the asset, made and handed to the scheduler when there is none (or it failed):
  // started at once (a scene's file, whose loader waits for it) or in the scheduler's next pass
  // (an asset load, so that a wait for it that comes first starts it the synchronous way, on the
  // calling thread, instead of waiting for a worker).
  AssetHandle Load(std::string_view location, AssetType type, unsigned priority, bool startNow);

  std::string _name;
  std::shared_ptr<detail::PackageState> _state;
};

}  // namespace assets
