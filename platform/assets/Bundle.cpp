/*
 * Reads and writes bundles: a mark, an entry count, a table of typed and named entries, then the
 * payloads. BundleWriter collects items and Finish lays them out. ReadTable checks that layout for
 * both readers: AssetBundle::LoadFromMemory, which keeps the whole bundle in memory, and
 * ReadEncryptedAsset, which decrypts only the blocks it needs for one asset. The async loads work
 * on a shared worker and leave their outcome in a slot, which the request empties when IsDone or
 * WaitForCompletion is called. The atlas helpers at the end pack a description and an image into a
 * single payload.
 */
#include "platform/assets/Bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

#include "platform/core/Try.h"

namespace assets {

namespace {

constexpr char kMagic[4] = {'A', 'S', 'B', '1'};

// Reads little-endian numbers from a byte range, refusing to go past its end.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  // Once false it stays false, and later reads give 0 or empty text, so a caller can read a whole
  // entry and check once at its end.
  bool ok = true;

  template <class T>
  T Number() {
    // The position never passes the end of the bytes, so this subtraction cannot wrap around.
    if (!ok || bytes.size() - at < sizeof(T)) {
      ok = false;
      return 0;
    }
    T value = 0;
    // The lowest byte comes first whatever the machine's own order: the bytes 0x34 0x12 give
    // 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[at + i]) << (8 * i));
    at += sizeof(T);
    return value;
  }
  // The text is a view into the bytes read, not a copy, so it must not outlive them.
  std::string_view Text(std::size_t length) {
    if (!ok || bytes.size() - at < length) {
      ok = false;
      return {};
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    return text;
  }
};

template <class T>
void PutNumber(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ReadTable asks this before it casts the stored byte to AssetType, so no other number gets into
// an entry.
bool KnownType(std::uint8_t type) { return type >= 1 && type <= 6; }

}  // namespace

namespace {

// A bundle's table: the locations and entries in table order (offsets from the end of the table).
struct Table {
  std::vector<std::string> order;
  std::vector<AssetBundle::Entry> entries;
  std::uint64_t payloadStart = 0;
};

// The table read from the first bytes of a bundle file of `fileSize` bytes (every offset checked
// against the file), or why they are no bundle. `cutShort` tells a table that runs past the bytes
// given, which more of the file might complete, from one that is wrong.
core::Result<Table> ReadTable(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, bool* cutShort = nullptr) {
  auto fail = [](const std::string& text) { return core::Error("not a bundle: " + text); };
  if (fileSize < 8 || bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("no bundle mark");
  Reader reader{bytes};
  reader.at = 4;
  const auto count = reader.Number<std::uint32_t>();
  // Each entry takes at least 19 bytes, so a count larger than that allows is a lie.
  if (count > (fileSize - 8) / 19) return fail("entry count beyond the file");
  Table table;
  // The check above bounds both reservations by the file's size, so a damaged count cannot ask for
  // memory out of proportion: a 46-byte file allows (46 - 8) / 19 = 2 entries.
  table.order.reserve(count);
  table.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto type = reader.Number<std::uint8_t>();
    const auto length = reader.Number<std::uint16_t>();
    const auto location = reader.Text(length);
    AssetBundle::Entry entry;
    entry.offset = reader.Number<std::uint64_t>();
    entry.size = reader.Number<std::uint64_t>();
    if (!reader.ok) {
      // Set only if the caller held back part of the file. With the whole file given, running past
      // the end is a plain error, and this is what ends the retry loop in ReadEncryptedAsset.
      if (cutShort) *cutShort = bytes.size() < fileSize;
      return fail("table cut short");
    }
    if (!KnownType(type)) return fail("unknown asset type " + std::to_string(type));
    if (!IsSafeLocation(location)) return fail("unusable location in the table");
    entry.type = static_cast<AssetType>(type);
    table.order.emplace_back(location);
    table.entries.push_back(entry);
  }
  table.payloadStart = reader.at;
  const std::uint64_t payloadSize = fileSize - table.payloadStart;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto& entry = table.entries[i];
    // Written as a subtraction because offset + size could overflow 64 bits. With 100 payload
    // bytes, offset 90 and size 11 are refused (11 > 10), while offset 100 and size 0 pass.
    if (entry.offset > payloadSize || entry.size > payloadSize - entry.offset)
      return fail("payload of " + table.order[i] + " beyond the file");
  }
  return table;
}

}  // namespace

core::Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes) {
  auto table = SHELL_TRY(ReadTable(bytes, bytes.size()));
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  bundle->_order = std::move(table.order);
  bundle->_entries.reserve(bundle->_order.size());
  for (std::size_t i = 0; i < bundle->_order.size(); ++i) {
    auto entry = table.entries[i];
    // Stored offsets count from the end of the table, those kept in the bundle from the start of
    // its bytes. One asset named "a" gives a table ending at 8 + 19 + 1 = 28, so its offset 0
    // becomes 28.
    entry.offset += table.payloadStart;
    if (!bundle->_entries.emplace(bundle->_order[i], entry).second)
      return core::Error("not a bundle: location " + bundle->_order[i] + " repeats");
  }
  // Moving the buffer is harmless here, since the table holds its own copies of the locations and
  // plain numbers for the rest.
  bundle->_bytes = std::move(bytes);
  return bundle;
}

core::Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromFile(const std::filesystem::path& file) {
  return LoadFromMemory(SHELL_TRY(ReadWholeFile(file)));
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> bytes) {
  auto request = std::make_shared<BundleCreateRequest>();
  // The lambda below is not mutable, so a vector captured by value would be const inside it and
  // could only be copied. Behind a shared pointer the bytes can be moved on into the bundle.
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  detail::Worker::Shared().Post([slot = request->slot(), shared] { slot->Put(LoadFromMemory(std::move(*shared))); });
  return request;
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> bytes, Decode decode,
                                                                     std::filesystem::path file) {
  auto request = std::make_shared<BundleCreateRequest>();
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  detail::Worker::Shared().Post([slot = request->slot(), shared, decode = std::move(decode), file = std::move(file)] {
    try {
      // A file, when named, replaces the bytes passed in. Decoding then changes the buffer in
      // place and has to finish before LoadFromMemory looks for the mark and the table.
      if (!file.empty()) {
        auto read = ReadWholeFile(file);
        if (!read) return slot->Put(core::Error(read.error()));
        *shared = std::move(*read);
      }
      if (decode) decode(*shared);
    } catch (const std::exception& e) {
      return slot->Put(core::Error(e.what()));
    }
    slot->Put(LoadFromMemory(std::move(*shared)));
  });
  return request;
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromFileAsync(std::filesystem::path file) {
  auto request = std::make_shared<BundleCreateRequest>();
  detail::Worker::Shared().Post([slot = request->slot(), file = std::move(file)] { slot->Put(LoadFromFile(file)); });
  return request;
}

// The result points into the bundle's own map, so it must not be used after the bundle is gone.
const AssetBundle::Entry* AssetBundle::Find(std::string_view location) const {
  const auto it = _entries.find(std::string(location));
  return it == _entries.end() ? nullptr : &it->second;
}

// Does more than ask: the first call that finds an outcome in the slot moves it into the request.
// Later calls answer from _done and leave the emptied slot alone.
bool BundleCreateRequest::IsDone() {
  if (_done) return true;
  if (auto outcome = _slot->TryTake()) Take(std::move(*outcome));
  return _done;
}

void BundleCreateRequest::WaitForCompletion() {
  if (_done) return;
  Take(_slot->Wait());
}

// Sets either the bundle or the error, and _done in both cases, so being done does not mean the
// load succeeded.
void BundleCreateRequest::Take(Outcome outcome) {
  if (outcome)
    _bundle = std::move(*outcome);
  else
    _error = outcome.error();
  _done = true;
}

void BundleWriter::Add(std::string location, AssetType type, std::vector<std::uint8_t> payload) {
  if (!IsSafeLocation(location)) throw std::invalid_argument("unusable asset location: " + location);
  if (type == AssetType::Any) throw std::invalid_argument("asset " + location + " has no type");
  // The last of the checks, so an item refused for its name or type does not leave its location
  // marked as taken.
  if (!_locations.insert(location).second) throw std::invalid_argument("asset location added twice: " + location);
  _items.push_back({std::move(location), type, std::move(payload)});
}

// The table goes out first with a running offset, then the payloads in the same order, so payloads
// of 10, 0 and 5 bytes get the offsets 0, 10 and 10. The items are left as they are. Without items
// the result is the 8 bytes of mark and zero count, which ReadTable accepts.
std::vector<std::uint8_t> BundleWriter::Finish() const {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(_items.size()));
  std::uint64_t offset = 0;
  for (const auto& item : _items) {
    PutNumber<std::uint8_t>(out, static_cast<std::uint8_t>(item.type));
    PutNumber<std::uint16_t>(out, static_cast<std::uint16_t>(item.location.size()));
    out.insert(out.end(), item.location.begin(), item.location.end());
    PutNumber<std::uint64_t>(out, offset);
    PutNumber<std::uint64_t>(out, item.payload.size());
    offset += item.payload.size();
  }
  for (const auto& item : _items) out.insert(out.end(), item.payload.begin(), item.payload.end());
  return out;
}

namespace {

// A file's bytes read straight into a container of its size (no second copy).
template <class Container>
core::Result<Container> ReadWhole(const std::filesystem::path& file) {
  // Opening at the end makes tellg give the file's size; the seek below then returns to the start
  // for the read.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return core::Error("cannot read " + file.string() + ": " + std::strerror(errno));
  const auto size = static_cast<std::size_t>(in.tellg());
  // The parentheses matter: they ask for this many zero bytes, where braces would mean a list of
  // two elements.
  Container bytes(size, 0);
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return core::Error("cannot read " + file.string());
  return bytes;
}

}  // namespace

core::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file) {
  return ReadWhole<std::vector<std::uint8_t>>(file);
}

core::Result<std::string> ReadWholeText(const std::filesystem::path& file) { return ReadWhole<std::string>(file); }

void RunOnWorkers(std::size_t count, const std::function<void(std::size_t)>& task) {
  detail::Worker::Shared().RunAll(count, task);
}

core::Result<std::vector<std::uint8_t>> ReadEncryptedAsset(std::span<const std::uint8_t> file,
                                                           const CbcBundleCipher& cipher, std::string_view location,
                                                           AssetType* type) {
  const std::size_t block = cipher.block;
  // Every later step relies on this: a zero block size would divide by zero, and an empty file
  // would make the number of the last block wrap around.
  if (block == 0 || cipher.iv.size() != block || file.empty() || file.size() % block != 0)
    return core::Error("not an encrypted bundle: " + std::to_string(file.size()) + " bytes are not whole " +
                       std::to_string(block) + "-byte blocks");
  // Blocks [first, end) decrypted into a buffer of their own, chained from the one before.
  auto decrypt = [&](std::size_t first, std::size_t end) {
    std::vector<std::uint8_t> plain(file.begin() + static_cast<std::ptrdiff_t>(first * block),
                                    file.begin() + static_cast<std::ptrdiff_t>(end * block));
    // In CBC a block needs only the encrypted block before it, so decryption can start anywhere.
    // That block comes from the file, which stays encrypted, and block 0 uses the IV instead. With
    // 16-byte blocks, first = 3 chains from bytes 32 to 47.
    const auto previous = first == 0 ? std::span<const std::uint8_t>(cipher.iv) : file.subspan((first - 1) * block, block);
    cipher.decryptBlocks(previous, plain);
    return plain;
  };
  const std::size_t blocks = file.size() / block;
  // The padding in the last block gives the bundle's size.
  const auto last = decrypt(blocks - 1, blocks);
  const std::uint8_t pad = last.back();
  // The range check on the pad comes first, as it keeps the iterator inside the block. A pad of 5
  // means the last five bytes must all be 5. A pad equal to the block size is valid, for a bundle
  // that already filled whole blocks.
  if (pad == 0 || pad > block || std::any_of(last.end() - pad, last.end(), [&](std::uint8_t b) { return b != pad; }))
    return core::Error("not an encrypted bundle: no valid padding (wrong key, or not this cipher's output)");
  const std::uint64_t plainSize = file.size() - pad;
  // The table, from a first guess of its size, doubled (decrypting only the blocks added) while
  // it is cut short.
  std::size_t tableBlocks = std::min<std::size_t>(blocks, (4096 + block - 1) / block);
  // With 16-byte blocks the first guess is 256 blocks, or the whole file if it is shorter.
  auto head = decrypt(0, tableBlocks);
  for (;;) {
    // Cut at the bundle's real size so that padding is not read as part of the table, and so that
    // cutShort stays false once everything is decrypted.
    const std::span<const std::uint8_t> known(head.data(), std::min<std::uint64_t>(head.size(), plainSize));
    bool cutShort = false;
    auto table = ReadTable(known, plainSize, &cutShort);
    if (!table && cutShort) {
      // A table cut short means the decrypted part is smaller than the bundle, so blocks remain
      // and each round adds at least one. The loop therefore ends.
      const std::size_t more = std::min(blocks, tableBlocks * 2);
      const auto added = decrypt(tableBlocks, more);
      head.insert(head.end(), added.begin(), added.end());
      tableBlocks = more;
      continue;
    }
    if (!table) return core::Error(table.error());
    for (std::size_t i = 0; i < table->order.size(); ++i) {
      if (table->order[i] != location) continue;
      const auto& entry = table->entries[i];
      // ReadTable has checked the entry against plainSize, so begin and end both lie within the
      // file.
      const std::uint64_t begin = table->payloadStart + entry.offset;
      const std::uint64_t end = begin + entry.size;
      if (type) *type = entry.type;
      // An empty asset that starts on a block boundary would give an empty block range below, so
      // it is answered here, after its type is reported.
      if (entry.size == 0) return std::vector<std::uint8_t>();
      // Rounds down to the first block touched and up past the last. With 16-byte blocks, begin
      // 100 and size 30 give blocks 6 to 8, bytes 96 to 143; the copy then skips 100 % 16 = 4
      // bytes and takes 30.
      auto plain = decrypt(static_cast<std::size_t>(begin / block), static_cast<std::size_t>((end + block - 1) / block));
      const auto skip = static_cast<std::ptrdiff_t>(begin % block);
      return std::vector<std::uint8_t>(plain.begin() + skip, plain.begin() + skip + static_cast<std::ptrdiff_t>(entry.size));
    }
    return core::Error("the bundle has no asset at " + std::string(location));
  }
}

// Undoes JoinAtlasPayload: a 4-byte length, the description, and the image in what is left. A
// 20-byte description puts the image at byte 24. Both parts are views into the payload and must
// not outlive it; a payload too short for its stated length gives nullopt, while an empty image
// part is accepted.
std::optional<std::pair<std::string_view, std::span<const std::uint8_t>>> SplitAtlasPayload(
    std::span<const std::uint8_t> payload) {
  Reader reader{payload};
  const auto length = reader.Number<std::uint32_t>();
  const auto description = reader.Text(length);
  if (!reader.ok) return std::nullopt;
  return std::make_pair(description, payload.subspan(reader.at));
}

// Only the description's length is stored, because the image runs to the end of the payload.
std::vector<std::uint8_t> JoinAtlasPayload(std::string_view description, std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> out;
  PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(description.size()));
  out.insert(out.end(), description.begin(), description.end());
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace assets
