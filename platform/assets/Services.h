// The hooks a program gives a package: bundle decryption and the content server's addresses,
// and the parameters of a package's file systems.
//
// IDecryptionServices is called for every bundle that the manifest marks as encrypted (on the
// main thread, inside the load); the asset system does not know the cipher. It has read the file
// already and checked it against the manifest: the hook decrypts those bytes (fileData, or the
// same bytes in fileBytes, which it may take to decrypt in place), so the bytes it opens are the
// ones that were checked. For an asynchronous load the file is read and checked on the asset
// system's worker, and the hook should leave the decryption to the worker too. IRemoteServices maps
// a file name of the package to the address it is downloaded from. Both are shared by the file
// systems they are given to and live as long as the package.
//
// Not for: the cipher itself (the program's) or fetching (the package's downloader).
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/Bundle.h"
#include "platform/assets/Types.h"

namespace assets {

// [SECTION] Decryption

// The bundle file that a decryption hook is asked to open.
struct DecryptFileInfo {
  std::string bundleName;    // the bundle's name in the manifest
  std::string fileLoadPath;  // full path of the local file
  std::uint32_t fileLoadCRC = 0;  // the first four bytes of the file's SHA-256, as a number
  // The file's bytes as stored, checked against the manifest's size and SHA-256; valid during
  // the call. Empty when the caller did not read the file (a hook then reads fileLoadPath).
  std::span<const std::uint8_t> fileData{};
  // The same bytes, owned by the caller, or null: a hook may move them out (fileData is then
  // empty) to decrypt them in place, during the call or later on a worker, instead of copying.
  std::vector<std::uint8_t>* fileBytes = nullptr;
};

// What a hook returns: at most one of `result` and `createRequest` set.
struct DecryptResult {
  std::shared_ptr<AssetBundle> result;                // a bundle opened synchronously
  std::shared_ptr<BundleCreateRequest> createRequest;  // an asynchronous opening started
  std::shared_ptr<std::istream> managedStream;        // a stream to keep open for the bundle
};

class IDecryptionServices {
 public:
  virtual ~IDecryptionServices() = default;
  // Opens an encrypted bundle now; an exception or an empty result fails the bundle.
  virtual DecryptResult LoadAssetBundle(const DecryptFileInfo& fileInfo) = 0;
  // Starts opening an encrypted bundle; an exception or an empty request fails the bundle.
  virtual DecryptResult LoadAssetBundleAsync(const DecryptFileInfo& fileInfo) = 0;
  // The decrypted bytes of a raw file.
  virtual std::vector<std::uint8_t> ReadFileData(const DecryptFileInfo& fileInfo) = 0;
  // The decrypted text of a raw file.
  virtual std::string ReadFileText(const DecryptFileInfo& fileInfo) = 0;
};

// [SECTION] Remote services

class IRemoteServices {
 public:
  virtual ~IRemoteServices() = default;
  // The address of a package file on the main content server.
  virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
  // The address of the same file on the fallback server (used for every other try).
  virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

// The addresses "<base>/<file name>" on a main and a fallback server (the same when no fallback
// is given): for tools, tests and programs without rules of their own.
class BaseUrlRemoteServices : public IRemoteServices {
 public:
  explicit BaseUrlRemoteServices(std::string mainBase, std::string fallbackBase = {})
      : _main(std::move(mainBase)), _fallback(fallbackBase.empty() ? _main : std::move(fallbackBase)) {}
  std::string GetRemoteMainURL(const std::string& fileName) override { return _main + "/" + fileName; }
  std::string GetRemoteFallbackURL(const std::string& fileName) override { return _fallback + "/" + fileName; }

 private:
  std::string _main, _fallback;
};

// [SECTION] File systems

enum class FileSystemKind { Editor, Builtin, Cache };

// One file system of a package.
struct FileSystemParameters {
  FileSystemKind kind = FileSystemKind::Builtin;
  // Editor: the simulated build's root (the content source folder). Built-in: the folder of the
  // built-in copy (empty: "Packages/<package>" below the engine's built-in resources). Cache:
  // the cache folder (empty: "cache/<package>" below the engine's data directory).
  std::filesystem::path rootDirectory;
  std::shared_ptr<IDecryptionServices> decryptionServices;  // built-in and cache
  std::shared_ptr<IRemoteServices> remoteServices;          // cache
  // Cache: a load whose bundle file fails its check (or is in neither copy) fetches the file from
  // the remote services into the cache and opens it then, so the load fails only when that fetch
  // does. Off: the load fails and the next downloader fetches the file.
  bool fetchAgainOnLoad = false;

  // The editor file system over a simulated build's root folder.
  static FileSystemParameters CreateDefaultEditorFileSystemParameters(std::filesystem::path simulateBuildRoot);
  // The built-in file system in its default place, with a decryption hook (may be null when
  // no bundle is encrypted).
  static FileSystemParameters CreateDefaultBuiltinFileSystemParameters(
      std::shared_ptr<IDecryptionServices> decryption = nullptr);
  // The cache file system in its default place, with the content server and a decryption hook.
  static FileSystemParameters CreateDefaultCacheFileSystemParameters(
      std::shared_ptr<IRemoteServices> remote, std::shared_ptr<IDecryptionServices> decryption = nullptr);
};

// What a package is opened with: the play mode and the file systems that mode needs (editor
// simulation: editor; offline: built-in; host: built-in and cache).
struct InitializeParameters {
  PlayMode playMode = PlayMode::Offline;
  std::optional<FileSystemParameters> editorFileSystem;
  std::optional<FileSystemParameters> builtinFileSystem;
  std::optional<FileSystemParameters> cacheFileSystem;

  static InitializeParameters EditorSimulation(FileSystemParameters editor);
  static InitializeParameters Offline(FileSystemParameters builtin);
  static InitializeParameters Host(FileSystemParameters builtin, FileSystemParameters cache);
};

}  // namespace assets
