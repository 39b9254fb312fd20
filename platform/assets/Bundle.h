// assets::AssetBundle: a bundle file opened in memory, its writer, and asynchronous opening.
//
// A bundle file is a container of named assets, little-endian:
//   "ASB1"                       4 bytes, the mark of a bundle
//   count                        u32, the number of entries
//   count entries                u8 asset type, u16 location length, the location (UTF-8),
//                                u64 payload offset (from the end of the table), u64 size
//   payloads                     the assets' bytes, in table order
// Payloads by type: text, texture and sprite: the file's bytes (PNG for images); scene and
// entity: the JSON text; atlas: u32 length of its JSON description, the description, the PNG.
// An encrypted bundle is this whole file under the bundle cipher (the decryption hook's job).
// When that cipher is a block cipher in CBC mode over the whole file, one asset can be read
// without decrypting the rest (ReadEncryptedAsset): the table, the last block (for the padding)
// and the blocks of that asset's payload.
//
// Opening checks every length and offset against the file, so any bytes are safe to open: what
// is not a bundle yields an error that says why. An opened bundle keeps its bytes and is
// immutable, so it may be shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/assets/Types.h"
#include "platform/assets/Worker.h"
#include "platform/core/Result.h"

namespace assets {

class AssetBundle {
 public:
  struct Entry {
    AssetType type = AssetType::Text;
    std::uint64_t offset = 0;  // into the file's bytes
    std::uint64_t size = 0;
  };

  // Opens bundle bytes; an error ("not a bundle: ...") when they are not a bundle.
  static core::Result<std::shared_ptr<AssetBundle>> LoadFromMemory(std::vector<std::uint8_t> bytes);
  // Reads and opens a bundle file; an error when it cannot be read or opened.
  static core::Result<std::shared_ptr<AssetBundle>> LoadFromFile(const std::filesystem::path& file);
  // The same, on the asset system's worker; the request is done when the bundle is open.
  static std::shared_ptr<class BundleCreateRequest> LoadFromMemoryAsync(std::vector<std::uint8_t> bytes);
  static std::shared_ptr<class BundleCreateRequest> LoadFromFileAsync(std::filesystem::path file);
  // Turns stored bytes into bundle bytes where they are (a decryption), on the worker; an
  // exception fails the opening with its message.
  using Decode = std::function<void(std::vector<std::uint8_t>& bytes)>;
  // The same, decoding the bytes on the worker first; with a `file` the bytes are read from it
  // there too (and `bytes` is ignored).
  static std::shared_ptr<class BundleCreateRequest> LoadFromMemoryAsync(std::vector<std::uint8_t> bytes, Decode decode,
                                                                        std::filesystem::path file = {});

  // Whether the bundle holds an asset at `location`.
  bool Contains(std::string_view location) const { return _entries.count(std::string(location)) != 0; }
  // The entry at `location`, or nullptr.
  const Entry* Find(std::string_view location) const;
  // The payload bytes of an entry.
  std::span<const std::uint8_t> Payload(const Entry& entry) const {
    return {_bytes.data() + entry.offset, static_cast<std::size_t>(entry.size)};
  }
  // Every location, in table order.
  const std::vector<std::string>& GetAllAssetNames() const { return _order; }
  // The bundle file's size in bytes.
  std::size_t FileSize() const { return _bytes.size(); }

 private:
  AssetBundle() = default;
  std::vector<std::uint8_t> _bytes;
  std::unordered_map<std::string, Entry> _entries;
  std::vector<std::string> _order;
};

// An asynchronous bundle opening. Main thread only: poll IsDone() (it takes the worker's result)
// or block with WaitForCompletion().
class BundleCreateRequest {
 public:
  // What the worker job hands back: the opened bundle or why there is none.
  using Outcome = core::Result<std::shared_ptr<AssetBundle>>;
  BundleCreateRequest() : _slot(std::make_shared<detail::Slot<Outcome>>()) {}

  // True once the bundle is open or has failed.
  bool IsDone();
  // Blocks until done.
  void WaitForCompletion();
  // The opened bundle; nullptr while running and when the bytes were not a bundle.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return _bundle; }
  // Why no bundle came out.
  const std::string& error() const { return _error; }

  // For the worker job: where the outcome goes.
  const std::shared_ptr<detail::Slot<Outcome>>& slot() const { return _slot; }

 private:
  void Take(Outcome outcome);

  std::shared_ptr<detail::Slot<Outcome>> _slot;
  std::shared_ptr<AssetBundle> _bundle;
  std::string _error;
  bool _done = false;
};

// Builds bundle bytes.
class BundleWriter {
 public:
  // Adds an asset; a location added twice is refused with std::invalid_argument.
  void Add(std::string location, AssetType type, std::vector<std::uint8_t> payload);
  // The bundle file's bytes.
  std::vector<std::uint8_t> Finish() const;
  std::size_t Count() const { return _items.size(); }

 private:
  struct Item {
    std::string location;
    AssetType type;
    std::vector<std::uint8_t> payload;
  };
  std::vector<Item> _items;
  std::unordered_set<std::string> _locations;  // of the items, so a repeat is found without a scan
};

// Reads a whole file; an error ("cannot read <file>: <reason>") when it cannot be read.
core::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file);
// The same as text (a manifest may be tens of megabytes: read straight into the string).
core::Result<std::string> ReadWholeText(const std::filesystem::path& file);

// Runs task(0) ... task(count - 1) at once on the asset system's worker threads and the calling
// thread, and returns when all have finished (crypto::ParallelRun's form): for a decoding step
// that splits its work. The tasks must not throw. Any thread, a worker job included.
void RunOnWorkers(std::size_t count, const std::function<void(std::size_t)>& task);

// A bundle file encrypted as one CBC stream of a block cipher: its block size, its IV, and a
// decryption of whole blocks in place chained from the ciphertext block before them (`previous`
// is the IV for the first block), which throws on failure.
struct CbcBundleCipher {
  std::size_t block = 8;
  std::vector<std::uint8_t> iv;
  std::function<void(std::span<const std::uint8_t> previous, std::span<std::uint8_t> blocks)> decryptBlocks;
};
// One asset of an encrypted bundle, decrypting only the table, the last block and the asset's
// payload: the payload, or an error when the file is not such a bundle (wrong size, padding,
// table) or holds no asset at `location`. `type` receives the asset's type. An exception of
// `decryptBlocks` passes through.
core::Result<std::vector<std::uint8_t>> ReadEncryptedAsset(std::span<const std::uint8_t> file,
                                                           const CbcBundleCipher& cipher, std::string_view location,
                                                           AssetType* type = nullptr);

// The atlas payload: its description and PNG bytes, split; no value when malformed.
std::optional<std::pair<std::string_view, std::span<const std::uint8_t>>> SplitAtlasPayload(
    std::span<const std::uint8_t> payload);
// Joins an atlas description and its PNG into one payload.
std::vector<std::uint8_t> JoinAtlasPayload(std::string_view description, std::span<const std::uint8_t> png);

}  // namespace assets
