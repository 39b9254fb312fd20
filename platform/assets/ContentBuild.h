// The content builder's library: reads a content source folder with its rules file and makes a
// package of it (bundles, the signed manifest, the version file), or, for editor simulation, the
// manifest of the folder as it is.
//
// Content source folder: every file is an asset whose location is its path below the folder
// without its last extension ("TextAssets/version.txt" is "TextAssets/version"). The extension
// gives the type: .png a texture (a sprite when the rules say so), .atlas a sprite atlas (JSON
// naming its PNG, which then belongs to the atlas and is no asset of its own), .entity an entity
// template, .scene a scene; anything else is a text asset. Hidden files (".x") and the rules file
// are skipped.
//
// Rules file ("content-rules.json" at the folder's root unless named otherwise), JSON:
//   { "package": "DefaultPackage",
//     "bundles": [ { "name": "scripts", "include": ["Scripts/*"], "encrypted": true },
//                  { "name": "main", "include": ["*"] } ],
//     "sprites": ["UI/Icons/*"] }
// An asset goes into the first bundle with a matching pattern (shell-style wildcards over the
// location, "*" crossing "/"); an asset that no bundle takes is an error. Bundles are written as
// "<name>_<sha256 of the stored file>.bundle", so a file name always means the same bytes. Beside
// each unencrypted bundle go its packed file ("<bundle file>.zst") and its chunk index ("<bundle
// file>.chunks"), cut with the assets' first bytes as preferred cuts (Chunks.h), so a device can
// fetch only the chunks it lacks; the same source always gives the same bytes of all three. The
// packed files and indexes go to the output folder (the server's) only, not to the copies.
//
// Each build's manifest carries a sequence number: one more than the highest among the package's
// manifests already in the output folder (1 for the first), or the one given. ResignManifest
// signs a manifest already built again with a new sequence, for a deliberate rollback to it.
//
// Not thread-bound: pure functions of the files they read and write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Manifest.h"
#include "platform/assets/Types.h"
#include "platform/core/Result.h"
#include "platform/crypto/Keys.h"

namespace assets {

inline constexpr const char* kRulesFileName = "content-rules.json";

struct ContentRules {
  struct BundleRule {
    std::string name;
    std::vector<std::string> include;
    bool encrypted = false;
  };
  std::string package;
  std::vector<BundleRule> bundles;
  std::vector<std::string> sprites;
};

// Reads a rules file's text; an error naming what is wrong.
core::Result<ContentRules> ReadContentRules(std::string_view json);
// Reads the rules file of a folder (or the one given); an error names the file.
core::Result<ContentRules> LoadContentRules(const std::filesystem::path& folder,
                                            const std::filesystem::path& rulesFile = {});

struct SourceAsset {
  std::string location;
  AssetType type = AssetType::Text;
  std::filesystem::path file;
  std::filesystem::path atlasTexture;  // for an atlas: its PNG
  std::string bundle;
  bool encrypted = false;
};

// Every asset of a folder, sorted by location; else an error listing every problem, one a line
// (repeated locations, assets that no bundle takes, unusable names, missing atlas images).
core::Result<std::vector<SourceAsset>> ScanContentSource(const std::filesystem::path& folder, const ContentRules& rules,
                                                         const std::filesystem::path& rulesFile = {});
// The bundle payload of one asset (its file's bytes; an atlas's description with its PNG);
// checks that images decode and that atlas, entity and scene files are JSON, else an error.
core::Result<std::vector<std::uint8_t>> AssetPayload(const SourceAsset& asset);

struct BuildOptions {
  std::filesystem::path sourceFolder;
  std::filesystem::path rulesFile;  // empty: content-rules.json in the source folder
  std::string packageName;          // empty: the rules' package
  std::string version;              // the content version (a safe file-name piece)
  std::filesystem::path outputFolder;
  std::vector<std::filesystem::path> copies;  // more folders that get the same files (built-in copy)
  const crypto::Ed25519PrivateKey* signingKey = nullptr;  // required
  std::optional<std::uint64_t> sequence;  // none: one more than the output folder's highest
  // Packed files and chunk indexes beside the unencrypted bundles (off: every bundle of this
  // build downloads whole, as for a server that serves no ranges).
  bool chunks = true;
  // The bundle cipher for bundles marked encrypted; required when any is.
  std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> encrypt;
};

struct BuildResult {
  Manifest manifest;
  // File names written to the output folder; the copies get them but the packed files and
  // chunk indexes, which only a server needs.
  std::vector<std::string> files;
};

// Builds the package; an error says what in the source, the rules or the options stands in the way.
core::Result<BuildResult> BuildPackage(const BuildOptions& options);

// The highest sequence among the manifests of `package` in `folder` (0 when it has none); a
// manifest file that cannot be read as one is skipped.
std::uint64_t HighestSequence(const std::filesystem::path& folder, const std::string& package);

// Signs the manifest of `version` in `folder` again with `sequence` (none: one more than the
// folder's highest) and makes it the version the folder's version file names. The manifest must
// verify under the key's own public key; an error otherwise.
core::Result<Manifest> ResignManifest(const std::filesystem::path& folder, const std::string& package,
                                      const std::string& version, const crypto::Ed25519PrivateKey& key,
                                      std::optional<std::uint64_t> sequence = std::nullopt);

// The manifest of a source folder as it is, for editor simulation: version "simulate", every
// asset with no bundle; `sources` receives where each location's file is. An error when the
// folder's rules or files cannot be used.
core::Result<Manifest> SimulatedManifest(const std::filesystem::path& folder, const std::string& packageName,
                                         std::unordered_map<std::string, SourceAsset>& sources);

}  // namespace assets
