#include "platform/assets/Manifest.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/assets/Worker.h"
#include "platform/core/Try.h"
#include "platform/crypto/Crypto.h"
#include "platform/json/PullReader.h"

namespace assets {

namespace {

constexpr std::string_view kSignaturePrefix = "ed25519 ";
// From this size on, a manifest is read while its signature is checked (ReadManifest).
constexpr std::size_t kReadWhileVerifyingBytes = 1u << 20;
// From this size on, the bundles' array is read on two threads (ManifestReader::ReadBundles).
constexpr std::size_t kShareArrayBytes = 1u << 20;

// Lower-case hex digits, as a table: digits and letters come at random in a hash, so a test of
// ranges would mispredict on every other one.
constexpr std::array<bool, 256> kHexDigits = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  return table;
}();

// Upper-case digits fail too, so a hash has just one accepted spelling and can be compared as
// text.
bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  bool hex = true;
  // Folds all 64 results together instead of leaving at the first bad one, which keeps the loop
  // free of branches. The cast matters: a byte above 127 may be a negative char and would index
  // before the table.
  for (char c : text) hex &= kHexDigits[static_cast<unsigned char>(c)];
  return hex;
}

// Whether a member's key is `word`: a test of the length, then of bytes whose count the compiler
// knows, so it is a load and a compare rather than a call (each entry's keys meet several words).
template <std::size_t N>
bool Is(std::string_view key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// Whether a bundle's file name carries its hash: looked for first where the content builder puts
// it ("<name>_<hash>.bundle"), then anywhere.
bool CarriesHash(std::string_view file, std::string_view name, std::string_view hash) {
  if (file.size() >= name.size() + 1 + hash.size() && file.substr(name.size() + 1, hash.size()) == hash) return true;
  return file.find(hash) != std::string_view::npos;
}

// Base64 text of the manifest's file, decoded; no value when it is not Base64.
std::optional<crypto::Bytes> DecodeBase64(std::string_view text) {
  try {
    return crypto::Base64Decode(text);
  } catch (const crypto::Error&) {
    return std::nullopt;
  }
}

// [SECTION] Reading, value by value

// Reads a manifest's JSON straight into a Manifest: no document of the whole text is built, since
// a manifest may list a hundred thousand bundles. Every member is checked as it is read; a member
// that appears twice is refused (a signed manifest of ours never repeats one, and which of the two
// counts must not be left to chance), and members of no meaning here are passed over.
class ManifestReader {
 public:
  explicit ManifestReader(std::string_view text) : _text(text), _json(text) {}
  ManifestReader(std::string_view text, json::PullReader json) : _text(text), _json(std::move(json)) {}

  core::Result<Manifest> Read() {
    if (_json.Peek() != json::PullReader::Kind::Object) return Refused("not a JSON object");
    Manifest manifest;
    Members members("the manifest");
    _json.BeginObject();
    for (std::string_view key; _json.NextKey(key);) {
      if (Is(key, "format")) {
        SHELL_TRY(members.Take(kFormat, key));
        if (SHELL_TRY(Unsigned(key, "the manifest")) != 1) return Refused("unknown format");
      } else if (Is(key, "package")) {
        SHELL_TRY(members.Take(kPackage, key));
        manifest.package = SHELL_TRY(Text(key, "the manifest"));
      } else if (Is(key, "version")) {
        SHELL_TRY(members.Take(kVersion, key));
        manifest.version = SHELL_TRY(Text(key, "the manifest"));
      } else if (Is(key, "sequence")) {
        SHELL_TRY(members.Take(kSequence, key));
        manifest.sequence = SHELL_TRY(Unsigned(key, "the manifest"));
      } else if (Is(key, "bundles")) {
        SHELL_TRY(members.Take(kBundles, key));
        SHELL_TRY(ReadBundles(key, manifest.bundles));
      } else if (Is(key, "assets")) {
        SHELL_TRY(members.Take(kAssets, key));
        manifest.assets.reserve(MostEntries(kLeastAssetBytes));
        SHELL_TRY(ForEach(key, "the manifest", [&] { return ReadAsset(manifest.assets.emplace_back()); }));
      } else {
        _json.Skip();
      }
    }
    _json.Finish();
    SHELL_TRY(members.Require({{kFormat, "format"}, {kPackage, "package"}, {kVersion, "version"},
                               {kBundles, "bundles"}, {kAssets, "assets"}}));
    if (!IsSafeFileName(manifest.package) || !IsSafeFileName(manifest.version))
      return Refused("unusable package name or version");
    SHELL_TRY(manifest.Index());
    return manifest;
  }

 private:
  // A refusal of the manifest, its text prefixed so a log line says what was refused.
  static core::Error Refused(const std::string& why) { return core::Error("manifest: " + why); }

  // The members of the object being read that were seen, by bit. What the object is called in a
  // refusal ("a bundle", or "bundle b1" once its name is read) is put together only for a
  // refusal: a manifest of a hundred thousand entries must not pay a text for each.
  class Members {
   public:
    explicit Members(const char* where) : _where(where) {}
    core::Result<void> Take(unsigned bit, std::string_view key) {
      if (_seen & bit) return Refused(Where() + " repeats \"" + std::string(key) + "\"");
      _seen |= bit;
      return {};
    }
    // From now on the object is called "<kind> <name>" (the name must outlive the members).
    void Named(const char* kind, const std::string& name) {
      _kind = kind;
      _name = &name;
    }
    unsigned Seen() const { return _seen; }
    core::Result<void> Require(std::initializer_list<std::pair<unsigned, const char*>> required) const {
      for (const auto& [bit, key] : required)
        if (!(_seen & bit)) return Refused(Where() + " lacks \"" + key + "\"");
      return {};
    }

   private:
    std::string Where() const { return _name ? std::string(_kind) + " " + *_name : std::string(_where); }

    const char* _where;
    const char* _kind = nullptr;
    const std::string* _name = nullptr;
    unsigned _seen = 0;
  };
  static constexpr unsigned kFormat = 1, kPackage = 2, kVersion = 4, kSequence = 8, kBundles = 16, kAssets = 32;
  static constexpr unsigned kName = 1, kFile = 2, kSize = 4, kSha256 = 8, kEncrypted = 16, kBundleAssets = 32,
                            kPackedSize = 64, kIndexSize = 128, kIndexSha256 = 256;
  static constexpr unsigned kLocation = 1, kType = 2, kBundle = 4;

  // The fewest bytes of text an entry takes: a bundle's "file" and "sha256" alone hold its hash
  // twice, an asset has three members. The entries' arrays are sized by them once, from the
  // text's length, rather than grown (and moved) entry by entry; the room only reserved and
  // never filled costs address space, not memory.
  static constexpr std::size_t kLeastBundleBytes = 2 * 64 + 64, kLeastAssetBytes = 40;
  std::size_t MostEntries(std::size_t leastBytes) const { return (_text.size() - _json.Offset()) / leastBytes; }

  // Reads the bundles' array. A long one is read on two threads: this one from its start, a
  // helper from an element boundary guessed past its middle (the first "},{" there). The helper's
  // entries are taken only when this reader, reading strictly from the start, finds an element
  // beginning exactly there, so the helper read the very bytes in the very state this reader
  // would have; else (the guess fell inside a value, or past the array) this reader reads on
  // alone. Either way the entries and the refusal are those of one reading from the start.
  core::Result<void> ReadBundles(std::string_view key, std::vector<BundleInfo>& bundles) {
    if (_json.Peek() != json::PullReader::Kind::Array) return Wrong(key, "the manifest");
    _json.BeginArray();
    bundles.reserve(MostEntries(kLeastBundleBytes));
    const std::size_t split = GuessSplit();
    bool met = false;  // whether an element begins at the split
    if (split == std::string_view::npos) return ReadElements(bundles, split, met);
    ManifestReader helper(_text, _json.At(split));
    std::vector<BundleInfo> rest;
    core::Result<void> mine, theirs;
    detail::Worker::Shared().RunAll(2, [&](std::size_t piece) {
      if (piece == 0)
        mine = Caught([&] { return ReadElements(bundles, split, met); });
      else
        theirs = Caught([&] { return helper.ReadRest(rest); });
    });
    SHELL_TRY(std::move(mine));
    if (!met) return {};  // the array ended before the guess
    SHELL_TRY(std::move(theirs));
    bundles.insert(bundles.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    _json.TakeOver(helper._json);
    return {};
  }

  // Where a helper may take over a long array that begins at the reader's offset: the start of
  // an element in a guess; npos when the array's text is too short to share.
  std::size_t GuessSplit() const {
    const std::size_t start = _json.Offset();
    if (_text.size() - start < kShareArrayBytes) return std::string_view::npos;
    const std::size_t at = _text.find("},{", start + (_text.size() - start) / 2);
    return at == std::string_view::npos ? at : at + 2;
  }

  // Reads the elements of the bundles' array; stops before an element that begins at `split`
  // (and says so in `met`).
  core::Result<void> ReadElements(std::vector<BundleInfo>& bundles, std::size_t split, bool& met) {
    while (_json.NextElement()) {
      if (split != std::string_view::npos && (_json.Peek(), _json.Offset() == split)) {
        met = true;
        return {};
      }
      SHELL_TRY(ReadBundle(bundles.emplace_back()));
    }
    return {};
  }

  // The helper's part: the element at its offset and those after it, to the array's end.
  core::Result<void> ReadRest(std::vector<BundleInfo>& bundles) {
    bundles.reserve(MostEntries(kLeastBundleBytes));
    do SHELL_TRY(ReadBundle(bundles.emplace_back()));
    while (_json.NextElement());
    return {};
  }

  // The result of `read`, a refusal of bad JSON turned into the manifest's as ReadManifestJson
  // does, since a helper's refusal must reach the reader that started it.
  template <class Read>
  static core::Result<void> Caught(Read read) {
    try {
      return read();
    } catch (const json::ReadError& e) {
      return core::Error(std::string("manifest: ") + e.what());
    }
  }

  core::Result<void> ReadBundle(BundleInfo& info) {
    if (_json.Peek() != json::PullReader::Kind::Object) return Refused("a bundle entry is not an object");
    Members members("a bundle");
    _json.BeginObject();
    for (std::string_view key; _json.NextKey(key);) {
      if (Is(key, "name")) {
        SHELL_TRY(members.Take(kName, key));
        info.name = SHELL_TRY(Text(key, "a bundle"));
        members.Named("bundle", info.name);
      } else if (Is(key, "file")) {
        SHELL_TRY(members.Take(kFile, key));
        info.file = SHELL_TRY(Text(key, "a bundle"));
      } else if (Is(key, "size")) {
        SHELL_TRY(members.Take(kSize, key));
        info.size = SHELL_TRY(Unsigned(key, "a bundle"));
      } else if (Is(key, "sha256")) {
        SHELL_TRY(members.Take(kSha256, key));
        info.sha256 = SHELL_TRY(Text(key, "a bundle"));
      } else if (Is(key, "encrypted")) {
        SHELL_TRY(members.Take(kEncrypted, key));
        if (_json.Peek() != json::PullReader::Kind::Bool) return Wrong(key, "a bundle");
        info.encrypted = _json.ReadBool();
      } else if (Is(key, "packedSize")) {
        SHELL_TRY(members.Take(kPackedSize, key));
        info.packedSize = SHELL_TRY(Unsigned(key, "a bundle"));
      } else if (Is(key, "indexSize")) {
        SHELL_TRY(members.Take(kIndexSize, key));
        info.indexSize = SHELL_TRY(Unsigned(key, "a bundle"));
      } else if (Is(key, "indexSha256")) {
        SHELL_TRY(members.Take(kIndexSha256, key));
        info.indexSha256 = SHELL_TRY(Text(key, "a bundle"));
      } else if (Is(key, "assets")) {
        SHELL_TRY(members.Take(kBundleAssets, key));
        SHELL_TRY(ForEach(key, "a bundle", [&]() -> core::Result<void> {
          if (_json.Peek() != json::PullReader::Kind::String) return Refused("a bundle lists a non-text asset");
          info.assets.emplace_back(_json.ReadString());
          return {};
        }));
      } else {
        _json.Skip();
      }
    }
    SHELL_TRY(members.Require({{kName, "name"}, {kFile, "file"}, {kSize, "size"}, {kSha256, "sha256"},
                               {kEncrypted, "encrypted"}, {kBundleAssets, "assets"}}));
    if (!IsSafeFileName(info.name)) return Refused("unusable bundle name");
    if (!IsSafeFileName(info.file)) return Refused("bundle " + info.name + " names an unusable file");
    if (!IsSha256Hex(info.sha256)) return Refused("bundle " + info.name + " has no SHA-256");
    if (!CarriesHash(info.file, info.name, info.sha256))
      return Refused("the file name of bundle " + info.name + " does not carry its hash");
    return CheckChunked(members, info);
  }

  // A chunked bundle's three members come together, name a usable index, and never an
  // encrypted bundle (its cipher runs over the whole file, so it is downloaded whole).
  static core::Result<void> CheckChunked(const Members& members, const BundleInfo& info) {
    const unsigned chunked = members.Seen() & (kPackedSize | kIndexSize | kIndexSha256);
    if (chunked == 0) return {};
    const std::string where = "bundle " + info.name;
    if (chunked != (kPackedSize | kIndexSize | kIndexSha256)) return Refused(where + " names only part of its chunk index");
    if (info.encrypted) return Refused(where + " is encrypted and chunked");
    if (info.indexSize == 0 || info.indexSize > kChunkIndexMaxBytes || info.packedSize == 0)
      return Refused(where + " has an unusable chunk index size");
    if (!IsSha256Hex(info.indexSha256)) return Refused(where + " has no chunk index SHA-256");
    return {};
  }

  core::Result<void> ReadAsset(AssetInfo& info) {
    if (_json.Peek() != json::PullReader::Kind::Object) return Refused("an asset entry is not an object");
    Members members("an asset");
    _json.BeginObject();
    for (std::string_view key; _json.NextKey(key);) {
      if (Is(key, "location")) {
        SHELL_TRY(members.Take(kLocation, key));
        info.location = SHELL_TRY(Text(key, "an asset"));
        members.Named("asset", info.location);
      } else if (Is(key, "type")) {
        SHELL_TRY(members.Take(kType, key));
        if (_json.Peek() != json::PullReader::Kind::String) return Wrong(key, "an asset");
        info.type = AssetTypeFromName(_json.ReadString());  // Any for a name of no type
      } else if (Is(key, "bundle")) {
        SHELL_TRY(members.Take(kBundle, key));
        info.bundle = SHELL_TRY(Text(key, "an asset"));
      } else {
        _json.Skip();
      }
    }
    SHELL_TRY(members.Require({{kLocation, "location"}, {kType, "type"}, {kBundle, "bundle"}}));
    if (!IsSafeLocation(info.location)) return Refused("unusable asset location");
    if (info.type == AssetType::Any) return Refused("asset " + info.location + " has an unknown type");
    if (info.bundle.empty()) return Refused("asset " + info.location + " names no bundle");
    return {};
  }

  static core::Error Wrong(std::string_view key, const char* where) {
    return Refused(std::string(where) + " has a wrong \"" + std::string(key) + "\"");
  }
  core::Result<std::string> Text(std::string_view key, const char* where) {
    if (_json.Peek() != json::PullReader::Kind::String) return Wrong(key, where);
    return std::string(_json.ReadString());
  }
  core::Result<std::uint64_t> Unsigned(std::string_view key, const char* where) {
    if (_json.Peek() != json::PullReader::Kind::Number) return Wrong(key, where);
    try {
      return _json.ReadUnsigned();
    } catch (const json::ReadError&) {
      return Wrong(key, where);  // a negative, fractional or too large number: a wrong value, not bad JSON
    }
  }
  // Reads the array member `key`, calling `element` (which returns a core::Result<void>) for each
  // of its elements; the first element refused ends the read.
  template <class Element>
  core::Result<void> ForEach(std::string_view key, const char* where, Element element) {
    if (_json.Peek() != json::PullReader::Kind::Array) return Wrong(key, where);
    _json.BeginArray();
    while (_json.NextElement()) SHELL_TRY(element());
    return {};
  }

  std::string_view _text;
  // The single position in the text that all the methods advance. Each branch for a key must
  // consume that key's whole value, by reading it or with Skip(), before NextKey is called again.
  json::PullReader _json;
};

}  // namespace

// [SECTION] Lookups

namespace {
std::size_t HashName(std::string_view name) { return std::hash<std::string_view>()(name); }
}  // namespace

// The size is a power of two, so hash & (size - 1) picks a slot. Examples: 4 names keep 8 slots, 5
// names need 10 and get 16, 100000 names get 262144. The half left empty also guarantees that a
// probe meets an empty slot and ends.
void Manifest::NameIndex::Reset(std::size_t count) {
  std::size_t size = 8;
  while (size < count * 2) size *= 2;  // at most half full, so probes stay short
  _entries.assign(size, Entry{});
}

template <class Same>
const std::size_t* Manifest::NameIndex::Find(std::size_t hash, Same same) const {
  // A Manifest that was never indexed has no slots; it answers that nothing is found instead of
  // probing.
  if (_entries.empty()) return nullptr;
  const std::size_t mask = _entries.size() - 1;
  // Linear probing that wraps at the end: with 8 slots the mask is 7, so hash 15 starts at slot 7
  // and goes on to slot 0 if that is taken by another name.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Entry& entry = _entries[at];
    if (entry.position == kEmpty) return nullptr;
    // Different names can share a hash, so the name itself decides; comparing hashes first spares
    // most of the text comparisons.
    if (entry.hash == hash && same(entry.position)) return &entry.position;
  }
}

// Needs a Reset() before it, for at least as many names as will be inserted: there is no check for
// a table without slots, and the table never grows.
template <class Same>
bool Manifest::NameIndex::Insert(std::size_t hash, std::size_t position, Same same) {
  const std::size_t mask = _entries.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Entry& entry = _entries[at];
    if (entry.position == kEmpty) {
      // The first empty slot on the probe path is the one Find will reach, since entries are never
      // removed one by one.
      entry = {hash, position};
      return true;
    }
    if (entry.hash == hash && same(entry.position)) return false;
  }
}

template <class Name>
std::size_t Manifest::NameIndex::InsertAll(std::size_t count, Name name) {
  // The slots of a hundred thousand names lie scattered over megabytes, and waiting for each in
  // turn would be most of the cost: the hashes come first, and each insertion asks for the slot
  // of the one a few places later, so the memory answers them side by side.
  constexpr std::size_t kAhead = 8;
  std::vector<std::size_t> hashes(count);
  for (std::size_t i = 0; i < count; ++i) hashes[i] = HashName(name(i));
  const std::size_t mask = _entries.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&_entries[hashes[i + kAhead] & mask], 1);
    if (!Insert(hashes[i], i, [&](std::size_t j) { return name(j) == name(i); })) return i;
  }
  return count;
}

// The pointer goes into `assets`, so it lasts only while that vector is neither changed nor
// destroyed; null when no asset has the location.
const AssetInfo* Manifest::FindAsset(std::string_view location) const {
  const auto* at = _assetIndex.Find(HashName(location), [&](std::size_t i) { return assets[i].location == location; });
  return at ? &assets[*at] : nullptr;
}

const BundleInfo* Manifest::FindBundle(std::string_view name) const {
  const auto* at = _bundleIndex.Find(HashName(name), [&](std::size_t i) { return bundles[i].name == name; });
  return at ? &bundles[*at] : nullptr;
}

core::Result<void> Manifest::Index() {
  // The refusal named is the one of the first entry at fault, its name checked before its file
  // (and an asset's location before its bundle).
  _bundleIndex.Reset(bundles.size());
  NameIndex files;
  files.Reset(bundles.size());
  const std::size_t name =
      _bundleIndex.InsertAll(bundles.size(), [&](std::size_t i) -> const std::string& { return bundles[i].name; });
  const std::size_t file =
      files.InsertAll(bundles.size(), [&](std::size_t i) -> const std::string& { return bundles[i].file; });
  if (name < bundles.size() && name <= file) return core::Error("manifest: bundle " + bundles[name].name + " repeats");
  if (file < bundles.size()) return core::Error("manifest: file " + bundles[file].file + " repeats");
  _assetIndex.Reset(assets.size());
  const std::size_t location =
      _assetIndex.InsertAll(assets.size(), [&](std::size_t i) -> const std::string& { return assets[i].location; });
  for (std::size_t i = 0; i < location; ++i)
    if (!assets[i].bundle.empty() && !FindBundle(assets[i].bundle))
      return core::Error("manifest: asset " + assets[i].location + " names an unknown bundle");
  if (location < assets.size()) return core::Error("manifest: asset " + assets[location].location + " repeats");
  return {};
}

std::string ManifestJson(const Manifest& manifest) {
  nlohmann::ordered_json j;
  j["format"] = 1;
  j["package"] = manifest.package;
  j["version"] = manifest.version;
  j["sequence"] = manifest.sequence;
  j["bundles"] = nlohmann::ordered_json::array();
  for (const auto& b : manifest.bundles) {
    nlohmann::ordered_json bundle{
        {"name", b.name}, {"file", b.file}, {"size", b.size}, {"sha256", b.sha256}, {"encrypted", b.encrypted}};
    if (b.Chunked()) {
      bundle["packedSize"] = b.packedSize;
      bundle["indexSize"] = b.indexSize;
      bundle["indexSha256"] = b.indexSha256;
    }
    bundle["assets"] = b.assets;
    j["bundles"].push_back(std::move(bundle));
  }
  j["assets"] = nlohmann::ordered_json::array();
  for (const auto& a : manifest.assets)
    j["assets"].push_back({{"location", a.location}, {"type", AssetTypeName(a.type)}, {"bundle", a.bundle}});
  return j.dump();
}

// The newline after the Base64 text is the separator ReadManifest looks for and is not covered by
// the signature.
std::string SignManifest(const Manifest& manifest, const crypto::Ed25519PrivateKey& key) {
  const std::string json = ManifestJson(manifest);
  return std::string(kSignaturePrefix) + crypto::Base64Encode(key.Sign(crypto::AsBytes(json))) + "\n" + json;
}

core::Result<Manifest> ReadManifest(std::string_view fileText, const crypto::Ed25519PublicKey& key) {
  const auto newline = fileText.find('\n');
  if (newline == std::string_view::npos || fileText.substr(0, kSignaturePrefix.size()) != kSignaturePrefix)
    return core::Error("manifest: no signature line");
  const auto signature = DecodeBase64(fileText.substr(kSignaturePrefix.size(), newline - kSignaturePrefix.size()));
  if (!signature) return core::Error("manifest: the signature is not Base64");
  const std::string_view json = fileText.substr(newline + 1);
  const auto verify = [&] { return key.Verify(crypto::AsBytes(json), *signature); };
  if (json.size() < kReadWhileVerifyingBytes) {
    if (!verify()) return core::Error("manifest: the signature does not verify");
    return ReadManifestJson(json);
  }
  // The signature's hash of a large manifest takes about as long as reading it, so the two run at
  // once on two threads. What was read is used only once the signature verifies; when it does
  // not, its refusal is the answer, whatever the reading found.
  bool verified = false;
  std::optional<core::Result<Manifest>> read;
  detail::Worker::Shared().RunAll(2, [&](std::size_t piece) {
    if (piece == 0)
      verified = verify();
    else
      read.emplace(ReadManifestJson(json));
  });
  if (!verified) return core::Error("manifest: the signature does not verify");
  return std::move(*read);
}

core::Result<Manifest> ReadManifestJson(std::string_view text) {
  // The pull reader stops at the first byte that is not JSON by throwing, from however deep it
  // is; that one refusal is turned into the manifest's here.
  try {
    return ManifestReader(text).Read();
  } catch (const json::ReadError& e) {
    return core::Error(std::string("manifest: ") + e.what());
  }
}

std::string ManifestFileName(std::string_view package, std::string_view version) {
  return std::string(package) + "_" + std::string(version) + ".manifest";
}

std::string VersionFileName(std::string_view package) { return std::string(package) + ".version"; }

core::Result<std::string> ReadVersionText(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (!IsSafeFileName(line)) return core::Error("version file: not a usable version text");
  return std::string(line);
}

core::Result<crypto::Ed25519PublicKey> PublicKeyFromBase64(std::string_view base64) {
  const auto raw = DecodeBase64(base64);
  if (!raw) return core::Error("manifest public key: not Base64 of an Ed25519 key");
  if (raw->size() != 32) return core::Error("manifest public key: not 32 bytes");
  try {
    return crypto::Ed25519PublicKey::FromRaw(*raw);
  } catch (const crypto::Error&) {
    return core::Error("manifest public key: not Base64 of an Ed25519 key");
  }
}

}  // namespace assets
