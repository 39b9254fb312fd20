// Internal to platform/assets: the cache folder's layout (Cache.cpp), checked reads of package
// files, whole or a piece at a time (FileCheck.cpp), the room a download needs (Storage.cpp), the package state shared by the
// package, its loads and its operations, and the remote text fetch of host mode (Remote.cpp).
//
// Main thread only (the Slot-based worker results excepted).
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/Bundle.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/FileTable.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Package.h"
#include "platform/assets/Services.h"
#include "platform/core/Result.h"
#include "platform/crypto/Crypto.h"

namespace assets::detail {

// [SECTION] Cache layout: <root>/bundles (files that passed their checks), <root>/manifests
// (verified manifests), <root>/temp (downloads in progress), <root>/sequence (the highest
// manifest sequence the package accepted, in decimal).
inline std::filesystem::path BundlesFolder(const std::filesystem::path& root) { return root / "bundles"; }
inline std::filesystem::path ManifestsFolder(const std::filesystem::path& root) { return root / "manifests"; }
inline std::filesystem::path TempFolder(const std::filesystem::path& root) { return root / "temp"; }
// The chunk indexes of the cached bundles that have one ("<bundle file>.chunks").
inline std::filesystem::path ChunksFolder(const std::filesystem::path& root) { return root / "chunks"; }
inline std::filesystem::path SequenceFile(const std::filesystem::path& root) { return root / "sequence"; }
// In <root>/temp, by the bundle's file name: its bytes so far, and the validators of the answer
// they came from.
inline constexpr std::string_view kPartialSuffix = ".part";
inline std::string PartialFileName(const std::string& file) { return file + std::string(kPartialSuffix); }
inline std::string ValidatorsFileName(const std::string& file) { return file + ".meta"; }
// A bundle being assembled from chunks: never resumed (a restart copies again), never trusted.
inline std::string AssemblyFileName(const std::string& file) { return file + ".assembling"; }

// Whether a folder's listing reads each file's size or takes its directory entry alone.
enum class FolderSizes { Read, NotRead };
// The size listed for a file whose size was not read: the file counts as whole until a read of it
// checks it.
inline constexpr std::uint64_t kSizeNotRead = UINT64_MAX;
// The regular files directly in `folder` by name, with their sizes or kSizeNotRead (empty when
// the folder is missing).
FileTable ScanFolder(const std::filesystem::path& folder, FolderSizes sizes);
// Writes `bytes` to `file` through a temporary file in `tempFolder` flushed to the storage, one
// rename and a flush of the folder; an error naming the file when it cannot.
core::Result<void> WriteFileAtomically(const std::filesystem::path& file, const std::filesystem::path& tempFolder,
                                       std::string_view bytes);
// The sequence a cache remembers (0 when it remembers none).
std::uint64_t ReadSequence(const std::filesystem::path& root);
// Remembers `sequence` in the cache, durably; an error naming the file when it cannot.
core::Result<void> WriteSequence(const std::filesystem::path& root, std::uint64_t sequence);
// Renames `from` to `to` (same file system) and flushes `to`'s folder, so the new name survives a
// power loss; `from` must have been flushed already.
core::Result<void> RenameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// [SECTION] Checked reads: a package file read and checked against its manifest entry in one
// pass (FileCheck.cpp).

// How a file failed its check: not there at all, or there and not what the manifest says (wrong
// size or SHA-256, not a regular file, unreadable).
enum class FileFault { None, Missing, Damaged };

// A file read whole and checked: its bytes when it passed, else the fault and why.
struct CheckedFile {
  std::vector<std::uint8_t> bytes;
  FileFault fault = FileFault::None;
  std::string error;
  bool ok() const { return fault == FileFault::None; }
};

// Reads `file` whole, hashing each piece as it is read; passes when it is a regular file of
// `size` bytes whose SHA-256 (lower-case hex) is `sha256`.
CheckedFile ReadCheckedFile(const std::filesystem::path& file, std::uint64_t size, std::string_view sha256);

// A file checked against its size and SHA-256 a piece at a time, without keeping its bytes (the
// package's file check hashes one piece per worker job, so that other jobs never wait long behind
// a large file). Not thread-bound: one thread at a time.
class PiecewiseCheck {
 public:
  PiecewiseCheck(std::filesystem::path file, std::uint64_t size, std::string sha256);
  ~PiecewiseCheck();
  PiecewiseCheck(const PiecewiseCheck&) = delete;
  PiecewiseCheck& operator=(const PiecewiseCheck&) = delete;

  // Reads and hashes up to `budget` more bytes through `buffer` (opening the file first); true
  // once the check has its answer (then fault() and error() tell it).
  bool Continue(std::uint64_t budget, std::vector<std::uint8_t>& buffer);
  FileFault fault() const { return _fault; }
  const std::string& error() const { return _error; }

 private:
  bool Fail(FileFault fault, std::string why);

  std::filesystem::path _file;
  std::uint64_t _size;
  std::string _sha256;
  int _fd = -1;
  std::uint64_t _done = 0;
  std::unique_ptr<crypto::Sha256> _hasher;
  FileFault _fault = FileFault::None;
  std::string _error;
};

// [SECTION] Storage (Storage.cpp): the room a download needs and the room the cache has.

// Room kept free beyond the download's own bytes, for what is written beside it (preferences,
// logs, manifests) and so the device is not filled to its last byte.
inline constexpr std::uint64_t kStorageMargin = 16ull << 20;

// The room a download needs (its bytes rounded up to the file system's blocks, plus the margin),
// the room there is, and what stands in the way ("" when the download fits).
struct StorageRoom {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  std::string problem;
  bool readOnly = false;  // the problem is a folder that cannot be written, not the room
};
// The room for files of `remaining` bytes in `folder`'s file system (read-only counts as no room).
StorageRoom MeasureRoom(const std::filesystem::path& folder, std::span<const std::uint64_t> remaining);
// True for a write error (errno) that the storage caused: no room, read-only, a quota, I/O.
bool IsStorageError(int error);

// [SECTION] Package state

class AssetProvider;

// Where a bundle's file is: its path, the hook that opens it when it is encrypted, and whether it
// is the built-in copy's (else the cache's).
struct BundleSource {
  std::filesystem::path path;
  IDecryptionServices* decryption = nullptr;
  bool builtin = false;
};

// A plain bundle read, checked and opened (on the worker for an asynchronous load): the bundle,
// or why there is none and whether its file failed the check.
struct OpenedBundle {
  std::shared_ptr<AssetBundle> bundle;
  FileFault fault = FileFault::None;
  std::string error;
};

// One bundle of a package as its loads see it: idle, opening, open, or failed (and why).
struct BundleRecord {
  enum class State { Idle, Loading, Ready, Failed };
  BundleInfo info;
  State state = State::Idle;
  int users = 0;  // loaded assets that need the bundle
  std::shared_ptr<AssetBundle> bundle;
  std::shared_ptr<BundleCreateRequest> request;   // a hook's asynchronous opening
  std::shared_ptr<Slot<OpenedBundle>> opening;    // a plain bundle's opening on the worker
  std::shared_ptr<Slot<CheckedFile>> reading;     // an encrypted bundle's checked read on the worker
  BundleSource source;                            // where the opening read the file from
  std::shared_ptr<std::istream> stream;
  std::shared_ptr<Downloader> fetch;  // the file fetched again for a load (fetchAgainOnLoad)
  bool fetchedAgain = false;          // a fetch for this record was made (one per record)
  std::string error;
};

// The files of the built-in copy (with their sizes) and of the cache's bundle folder (from their
// directory entries), by name, as the initialisation's listing found them.
struct FolderListing {
  FileTable builtin, cache;
};

// Everything a package knows, shared by the package, its operations and its loads (which hold
// it weakly).
struct PackageState : std::enable_shared_from_this<PackageState> {
  std::string name;
  bool destroyed = false;
  OperationStatus initStatus = OperationStatus::None;
  PlayMode mode = PlayMode::Offline;
  std::filesystem::path builtinRoot, cacheRoot, editorRoot;
  std::shared_ptr<IDecryptionServices> builtinDecryption, cacheDecryption;
  std::shared_ptr<IRemoteServices> remote;
  FileTable builtinFiles, cacheFiles;
  // The listing of the two folders above while the worker makes it (offline and host mode). The
  // initialisation ends without waiting for it and the manifest update takes it before it ends
  // (TakeListing), so that listing the folders and reading the manifest run at the same time.
  // Whatever reads the two lists needs an active manifest, which only a manifest update makes
  // (editor simulation, which makes its own, lists nothing).
  std::shared_ptr<Slot<FolderListing>> pendingListing;
  std::shared_ptr<const Manifest> manifest;
  std::uint64_t highestSequence = 0;  // of the manifests accepted (remembered in the cache)
  std::unordered_map<std::string, SourceAsset> editorSources;
  std::unordered_map<std::string, std::shared_ptr<BundleRecord>> bundles;
  std::unordered_map<std::string, std::shared_ptr<AssetProvider>> providers;
  std::vector<DamagedFile> damaged;  // files that failed their check (a load's or the file check's)
  std::vector<std::string> unrepaired;  // files a load needed and could not fetch again
  bool fetchAgainOnLoad = false;        // the cache file system's setting (Services.h)
  // How often each file entered the cache since the package was opened: the file check acts on a
  // file only when it is still the one it read.
  std::unordered_map<std::string, std::uint64_t> entered;
};

// Puts the folders' listing into the state once the worker has made it; true when the state has
// it (now or before), false while the worker still lists (PackageInitialize.cpp).
bool TakeListing(PackageState& state);

// The downloader's note of a file that entered the cache: it is listed there (by its size) and
// its entry count grows.
std::function<void(const BundleInfo&)> NoteEntered(std::weak_ptr<PackageState> state);

// Whether the built-in copy holds the bundle's file whole (by the size listed for it).
inline bool InBuiltin(const PackageState& state, const BundleInfo& info) {
  const std::uint64_t* size = state.builtinFiles.find(info.file);
  return size && *size == info.size;
}
// Whether the cache holds the bundle's file whole (host mode only): listed by the size it got in
// with, or listed from its directory entry (Cache.cpp says why that suffices).
inline bool InCache(const PackageState& state, const BundleInfo& info) {
  if (state.mode != PlayMode::Host) return false;
  const std::uint64_t* size = state.cacheFiles.find(info.file);
  return size && (*size == info.size || *size == kSizeNotRead);
}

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
// The most bytes a package's version file and manifest may have: an endless or oversized answer
// ends there (the request fails). A version file is one short line, held in memory; a manifest
// streams to a file in the cache's temporary folder, so its cap costs storage, not memory: 100 000
// bundles of one asset each take about 30 MiB.
inline constexpr std::uint64_t kVersionFileMaxBytes = 4u << 10;
inline constexpr std::uint64_t kManifestMaxBytes = 64u << 20;
// A manifest held in memory instead (a cache that cannot be written) has a cap that keeps an
// endless answer's memory small.
inline constexpr std::uint64_t kManifestInMemoryMaxBytes = 8u << 20;
// Starts a GET of `url` (http:// or https:// only: the content server's answers name it) with a
// time-out in seconds and a cap on the answer's bytes, its body in memory or, when `file` is set,
// streamed to that file (Body() is empty then); fails at once without a web client.
std::shared_ptr<TextFetch> FetchText(const std::string& url, int timeoutSeconds, std::uint64_t maxBytes,
                                     const std::filesystem::path& file = {});

// Appends "t=<unix milliseconds>" as a query parameter.
std::string WithTimeStamp(const std::string& url);

}  // namespace assets::detail
