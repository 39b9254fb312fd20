// Internal to platform/assets: the cache folder's layout (Cache.cpp), the package state shared
// by the package, its loads and its operations, and the remote text fetch of host mode
// (Remote.cpp).
//
// Main thread only (the Slot-based worker results excepted).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Bundle.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Services.h"
#include "platform/core/Result.h"

namespace assets::detail {

// [SECTION] Cache layout: <root>/bundles (files that passed their checks), <root>/manifests
// (verified manifests), <root>/temp (downloads in progress).
inline std::filesystem::path BundlesFolder(const std::filesystem::path& root) { return root / "bundles"; }
inline std::filesystem::path ManifestsFolder(const std::filesystem::path& root) { return root / "manifests"; }
inline std::filesystem::path TempFolder(const std::filesystem::path& root) { return root / "temp"; }

// The regular files directly in `folder` by name, with their sizes (empty when it is missing).
std::unordered_map<std::string, std::uint64_t> ScanFolder(const std::filesystem::path& folder);
// Writes `bytes` to `file` through a temporary file in `tempFolder` and one rename; an error
// naming the file when it cannot.
core::Result<void> WriteFileAtomically(const std::filesystem::path& file, const std::filesystem::path& tempFolder,
                                       std::string_view bytes);

// [SECTION] Package state

class AssetProvider;

// One bundle of a package as its loads see it: idle, opening, open, or failed (and why).
struct BundleRecord {
  enum class State { Idle, Loading, Ready, Failed };
  BundleInfo info;
  State state = State::Idle;
  int users = 0;  // loaded assets that need the bundle
  std::shared_ptr<AssetBundle> bundle;
  std::shared_ptr<BundleCreateRequest> request;
  std::shared_ptr<std::istream> stream;
  std::string error;
};

// Everything a package knows, shared by the package, its operations and its loads (which hold
// it weakly).
struct PackageState {
  std::string name;
  bool destroyed = false;
  OperationStatus initStatus = OperationStatus::None;
  PlayMode mode = PlayMode::Offline;
  std::filesystem::path builtinRoot, cacheRoot, editorRoot;
  std::shared_ptr<IDecryptionServices> builtinDecryption, cacheDecryption;
  std::shared_ptr<IRemoteServices> remote;
  std::unordered_map<std::string, std::uint64_t> builtinFiles, cacheFiles;
  std::shared_ptr<const Manifest> manifest;
  std::unordered_map<std::string, SourceAsset> editorSources;
  std::unordered_map<std::string, std::shared_ptr<BundleRecord>> bundles;
  std::unordered_map<std::string, std::shared_ptr<AssetProvider>> providers;
};

// [SECTION] Remote text (host mode): one GET into memory.

class TextFetch {
 public:
  virtual ~TextFetch() = default;
  // True once the request has ended; then Ok(), Body() and Error() tell how.
  virtual bool IsDone() = 0;
  virtual bool Ok() const = 0;
  virtual const std::string& Body() const = 0;
  virtual std::string Error() const = 0;
};
// Starts a GET of `url` with a time-out in seconds; fails at once without a web client.
std::shared_ptr<TextFetch> FetchText(const std::string& url, int timeoutSeconds);

// Appends "t=<unix milliseconds>" as a query parameter.
std::string WithTimeStamp(const std::string& url);

}  // namespace assets::detail
