// assets::Manifest: what a package version holds (bundles and assets), its signed file form, and
// the version file.
//
// Manifest file ("<package>_<version>.manifest"): a first line "ed25519 <Base64 signature>", then
// the manifest's JSON, whose exact bytes the signature covers:
//   { "format": 1, "package": "DefaultPackage", "version": "1.0.3", "sequence": 7,
//     "bundles": [ { "name": "scripts", "file": "scripts_<sha256>.bundle", "size": 1234,
//                    "sha256": "<64 hex digits>", "encrypted": true,
//                    "assets": ["Scripts/HotUpdate.dll"] },
//                  { "name": "texts", ..., "encrypted": false, "packedSize": 812,
//                    "indexSize": 92, "indexSha256": "<64 hex digits>", "assets": [...] } ],
//     "assets": [ { "location": "Scripts/HotUpdate.dll", "type": "text", "bundle": "scripts" } ] }
// "sequence" counts the builds of a package (each one more than the one before, or set by the
// builder); a package can refuse a manifest whose sequence is below one it accepted, so an old
// signed manifest cannot be replayed. A manifest without it has sequence 0.
// A bundle with "indexSize" is chunked: beside its file the server has its packed file
// ("<file>.zst", "packedSize" bytes) and its chunk index ("<file>.chunks", "indexSize" bytes
// whose SHA-256 is "indexSha256"), so the signature covers every chunk's hash. The three come
// together or not at all, and never for an encrypted bundle; a bundle without them downloads
// whole.
// Version file ("<package>.version"): the version text, one line.
//
// Reading is strict, because the bytes come from a server: the signature must verify under the
// deployment's public key before anything read from the JSON is used (a large manifest is read
// while its signature is checked, and what was read is dropped when it does not verify); every
// bundle file name must be a safe file name (no separator, no "..", not absolute) that carries
// the bundle's SHA-256, every name and reference must be consistent, and each member may appear once (members of no meaning here
// are passed over). A manifest that fails any check is refused as a whole: the readers return a
// core::Result whose error says why ("manifest: bundle a names an unusable file"). The JSON is
// read value by value straight into the Manifest, with no document of the whole text in between.
// Pure functions; usable from any thread (a manifest of 1 MiB or more lends its signature check
// and half of its bundles' array to the asset system's worker threads, and waits for them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Types.h"
#include "platform/core/Result.h"
#include "platform/crypto/Keys.h"

namespace assets {

struct BundleInfo {
  std::string name;
  std::string file;  // the file name on the server and in the cache: carries the SHA-256
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex of the (stored, maybe encrypted) file
  bool encrypted = false;
  std::vector<std::string> assets;
  // A chunked bundle's packed file and chunk index (all 0 / empty for a bundle that is not).
  std::uint64_t packedSize = 0;
  std::uint64_t indexSize = 0;
  std::string indexSha256{};  // lower-case hex
  bool Chunked() const { return indexSize > 0; }
};

// The most bytes a chunk index may have (a 4 GiB bundle of 16 KiB chunks needs about 10 MiB).
inline constexpr std::uint64_t kChunkIndexMaxBytes = 16u << 20;

struct AssetInfo {
  std::string location;
  AssetType type = AssetType::Text;
  std::string bundle;
};

struct Manifest {
  std::string package;
  std::string version;
  std::uint64_t sequence = 0;  // the build's number in the package's line of builds
  std::vector<BundleInfo> bundles;
  std::vector<AssetInfo> assets;

  // Lookups, built by Index() (ReadManifest calls it).
  const AssetInfo* FindAsset(std::string_view location) const;
  const BundleInfo* FindBundle(std::string_view name) const;
  // Builds the lookups; an error for repeated names or unknown bundles.
  core::Result<void> Index();

 private:
  // An open-addressed table of positions in `bundles` or `assets`, looked up by name: one flat
  // array (a node per entry would cost a cache miss per lookup and an allocation per entry, which
  // a manifest of a hundred thousand bundles feels). It holds positions, not pointers, so a copied
  // Manifest's lookups stay right.
  class NameIndex {
   public:
    // Empties the table and sizes it for `count` names.
    void Reset(std::size_t count);
    // The position of the entry whose name `same` recognises, looked up by the name's hash.
    template <class Same>
    const std::size_t* Find(std::size_t hash, Same same) const;
    // Adds `position`; false (nothing added) when `same` recognises an entry already there.
    template <class Same>
    bool Insert(std::size_t hash, std::size_t position, Same same);
    // Adds positions 0 to count - 1, each entry's name given by `name(position)`; the first position
    // whose name is there already (nothing more added), or `count` when the names are all distinct.
    template <class Name>
    std::size_t InsertAll(std::size_t count, Name name);

   private:
    struct Entry {
      std::size_t hash = 0;
      std::size_t position = kEmpty;
    };
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    std::vector<Entry> _entries;
  };
  NameIndex _assetIndex;
  NameIndex _bundleIndex;
};

// The manifest's JSON text (the bytes that get signed).
std::string ManifestJson(const Manifest& manifest);
// The signed manifest file: the signature line and the JSON.
std::string SignManifest(const Manifest& manifest, const crypto::Ed25519PrivateKey& key);
// Verifies and reads a manifest file.
core::Result<Manifest> ReadManifest(std::string_view fileText, const crypto::Ed25519PublicKey& key);
// Reads the manifest JSON without a signature (for a manifest built on the fly from local
// files, never for one that was downloaded).
core::Result<Manifest> ReadManifestJson(std::string_view json);

// "<package>_<version>.manifest" and "<package>.version".
std::string ManifestFileName(std::string_view package, std::string_view version);
std::string VersionFileName(std::string_view package);
// The version in a version file's text (its first line, trimmed); an error when it is not a safe
// file-name piece.
core::Result<std::string> ReadVersionText(std::string_view text);

// The 32-byte public key from Base64 text; an error when it is not one.
core::Result<crypto::Ed25519PublicKey> PublicKeyFromBase64(std::string_view base64);

}  // namespace assets
