#include "platform/assets/Bundle.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace assets {

namespace {

constexpr char kMagic[4] = {'A', 'S', 'B', '1'};

// Reads little-endian numbers from a byte range, refusing to go past its end.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool ok = true;

  template <class T>
  T Number() {
    if (!ok || bytes.size() - at < sizeof(T)) {
      ok = false;
      return 0;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[at + i]) << (8 * i));
    at += sizeof(T);
    return value;
  }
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

bool KnownType(std::uint8_t type) { return type >= 1 && type <= 6; }

}  // namespace

core::Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes) {
  auto fail = [](const std::string& text) { return core::Error("not a bundle: " + text); };
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("no bundle mark");
  Reader reader{bytes};
  reader.at = 4;
  const auto count = reader.Number<std::uint32_t>();
  // Each entry takes at least 19 bytes, so a count larger than that allows is a lie.
  if (count > (bytes.size() - 8) / 19) return fail("entry count beyond the file");
  std::shared_ptr<AssetBundle> bundle(new AssetBundle());
  bundle->_order.reserve(count);
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto type = reader.Number<std::uint8_t>();
    const auto length = reader.Number<std::uint16_t>();
    const auto location = reader.Text(length);
    Entry entry;
    entry.offset = reader.Number<std::uint64_t>();
    entry.size = reader.Number<std::uint64_t>();
    if (!reader.ok) return fail("table cut short");
    if (!KnownType(type)) return fail("unknown asset type " + std::to_string(type));
    if (!IsSafeLocation(location)) return fail("unusable location in the table");
    entry.type = static_cast<AssetType>(type);
    bundle->_order.emplace_back(location);
    entries.push_back(entry);
  }
  const std::uint64_t payloadStart = reader.at;
  const std::uint64_t payloadSize = bytes.size() - payloadStart;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = entries[i];
    if (entry.offset > payloadSize || entry.size > payloadSize - entry.offset)
      return fail("payload of " + bundle->_order[i] + " beyond the file");
    entry.offset += payloadStart;
    if (!bundle->_entries.emplace(bundle->_order[i], entry).second) return fail("location " + bundle->_order[i] + " repeats");
  }
  bundle->_bytes = std::move(bytes);
  return bundle;
}

core::Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromFile(const std::filesystem::path& file) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return core::Error(bytes.error());
  return LoadFromMemory(std::move(*bytes));
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> bytes) {
  auto request = std::make_shared<BundleCreateRequest>();
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  detail::Worker::Shared().Post([slot = request->slot(), shared] { slot->Put(LoadFromMemory(std::move(*shared))); });
  return request;
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromFileAsync(std::filesystem::path file) {
  auto request = std::make_shared<BundleCreateRequest>();
  detail::Worker::Shared().Post([slot = request->slot(), file = std::move(file)] { slot->Put(LoadFromFile(file)); });
  return request;
}

const AssetBundle::Entry* AssetBundle::Find(std::string_view location) const {
  const auto it = _entries.find(std::string(location));
  return it == _entries.end() ? nullptr : &it->second;
}

bool BundleCreateRequest::IsDone() {
  if (_done) return true;
  if (auto outcome = _slot->TryTake()) Take(std::move(*outcome));
  return _done;
}

void BundleCreateRequest::WaitForCompletion() {
  if (_done) return;
  Take(_slot->Wait());
}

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
  if (!_locations.insert(location).second) throw std::invalid_argument("asset location added twice: " + location);
  _items.push_back({std::move(location), type, std::move(payload)});
}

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

core::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return core::Error("cannot read " + file.string() + ": " + std::strerror(errno));
  const auto size = static_cast<std::size_t>(in.tellg());
  std::vector<std::uint8_t> bytes(size);
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return core::Error("cannot read " + file.string());
  return bytes;
}

std::optional<std::pair<std::string_view, std::span<const std::uint8_t>>> SplitAtlasPayload(
    std::span<const std::uint8_t> payload) {
  Reader reader{payload};
  const auto length = reader.Number<std::uint32_t>();
  const auto description = reader.Text(length);
  if (!reader.ok) return std::nullopt;
  return std::make_pair(description, payload.subspan(reader.at));
}

std::vector<std::uint8_t> JoinAtlasPayload(std::string_view description, std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> out;
  PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(description.size()));
  out.insert(out.end(), description.begin(), description.end());
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace assets
