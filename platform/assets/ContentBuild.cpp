/*
 * Builds a signed package from a folder of source files and the rules that sort them into bundles.
 * BuildPackage goes from rules to scan, to packed bundles with optional chunks, to the manifest,
 * and writes files once all of that has succeeded, so an unusable asset stops the build before the
 * output folder is touched. ScanContentSource serves both the build and SimulatedManifest, which
 * lists the assets without packing them. ResignManifest renews an existing manifest without
 * rebuilding. Errors travel up as Results through SHELL_TRY, and the functions share no state
 * beyond their arguments.
 */
#include "platform/assets/ContentBuild.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/assets/Bundle.h"
#include "platform/assets/Chunks.h"
#include "platform/assets/Objects.h"
#include "platform/assets/PatternIndex.h"
#include "platform/core/Try.h"
#include "platform/crypto/Crypto.h"

namespace assets {

namespace fs = std::filesystem;

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 would be where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An absent key gives an empty list and is no error; a value of the wrong type is one, with
// `where` naming the entry in the message.
core::Result<std::vector<std::string>> TextList(const nlohmann::json& j, const char* key, const std::string& where) {
  std::vector<std::string> out;
  if (!j.contains(key)) return out;
  if (!j[key].is_array()) return core::Error("rules: " + where + " \"" + key + "\" is not a list");
  for (const auto& item : j[key]) {
    if (!item.is_string()) return core::Error("rules: " + where + " \"" + key + "\" holds a non-text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Writes `file` (its folder must exist) through a temporary file beside it.
core::Result<void> WriteFile(const fs::path& file, std::span<const std::uint8_t> bytes) {
  const fs::path temp = file.string() + ".writing";
  {
    // The block ends the stream's life, which flushes and closes it before the rename; otherwise
    // the file could take its final name with bytes still in the buffer.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return core::Error("cannot write " + temp.string());
  }
  std::error_code error;
  fs::rename(temp, file, error);
  if (error) return core::Error("cannot write " + file.string() + ": " + error.message());
  return {};
}

std::vector<std::uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A plain bundle cut into chunks and packed, its assets' first bytes taken as preferred cuts so
// that a changed asset changes its own chunks.
core::Result<chunks::PackedBundle> CutIntoChunks(const std::vector<std::uint8_t>& bytes,
                                                 const std::vector<const SourceAsset*>& assets) {
  // The finished bytes are opened again to learn where each asset lies in them, since the cuts are
  // offsets into the whole bundle and not into the assets.
  auto bundle = AssetBundle::LoadFromMemory(bytes);
  if (!bundle) return core::Error("a bundle just written does not open: " + bundle.error());
  std::vector<std::uint64_t> cuts;
  cuts.reserve(assets.size());
  for (const SourceAsset* asset : assets)
    if (const auto* entry = (*bundle)->Find(asset->location)) cuts.push_back(entry->offset);
  // CutChunks walks the cuts forwards once and needs them ascending, while the assets come in the
  // order of their locations.
  std::sort(cuts.begin(), cuts.end());
  return chunks::PackChunks(bytes, cuts);
}

core::Result<void> CheckJson(const SourceAsset& asset, std::span<const std::uint8_t> bytes) {
  // With exceptions turned off, a text that does not parse gives a discarded value, which is not
  // an object either, so one check covers bad syntax and a wrong top-level type.
  const auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!j.is_object()) return core::Error(asset.file.string() + ": not a JSON object");
  return {};
}

// Views the bytes without copying them, so the vector must outlive the view and not be resized
// meanwhile.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Reads strictly: an unknown key, a wrong type or a repeated bundle name is an error, so a
// misspelt "sprite" stops the build instead of being ignored. The order of the bundle list is
// kept, because its positions serve as rule numbers in RulePatterns and BuildPackage.
core::Result<ContentRules> ReadContentRules(std::string_view text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return core::Error("rules: not a JSON object");
  static const std::set<std::string> known{"package", "bundles", "sprites"};
  for (const auto& [key, value] : j.items())
    if (!known.count(key)) return core::Error("rules: unknown key \"" + key + "\"");
  ContentRules rules;
  // May be absent here: BuildPackage can take the name from its options, and checks whichever name
  // it ends up with.
  if (j.contains("package")) {
    if (!j["package"].is_string()) return core::Error("rules: \"package\" is not a text");
    rules.package = j["package"].get<std::string>();
  }
  if (!j.contains("bundles") || !j["bundles"].is_array()) return core::Error("rules: \"bundles\" must be a list");
  std::set<std::string> names;
  for (const auto& b : j["bundles"]) {
    if (!b.is_object()) return core::Error("rules: a bundle entry is not an object");
    static const std::set<std::string> bundleKeys{"name", "include", "encrypted"};
    for (const auto& [key, value] : b.items())
      if (!bundleKeys.count(key)) return core::Error("rules: unknown bundle key \"" + key + "\"");
    ContentRules::BundleRule rule;
    if (!b.contains("name") || !b["name"].is_string()) return core::Error("rules: a bundle has no \"name\"");
    rule.name = b["name"].get<std::string>();
    // The name becomes the start of the bundle's file name in PackBundle, so it has to be usable
    // as one.
    if (!IsSafeFileName(rule.name)) return core::Error("rules: unusable bundle name \"" + rule.name + "\"");
    // BuildPackage finds an asset's rule by this name, so two rules with one name could not be
    // told apart.
    if (!names.insert(rule.name).second) return core::Error("rules: bundle " + rule.name + " repeats");
    rule.include = SHELL_TRY(TextList(b, "include", "bundle " + rule.name));
    if (b.contains("encrypted")) {
      if (!b["encrypted"].is_boolean())
        return core::Error("rules: bundle " + rule.name + " \"encrypted\" is not true/false");
      rule.encrypted = b["encrypted"].get<bool>();
    }
    rules.bundles.push_back(std::move(rule));
  }
  rules.sprites = SHELL_TRY(TextList(j, "sprites", "the rules"));
  return rules;
}

core::Result<ContentRules> LoadContentRules(const fs::path& folder, const fs::path& rulesFile) {
  // An empty `rulesFile` means the rules file of the usual name at the top of the source folder.
  const fs::path file = rulesFile.empty() ? folder / kRulesFileName : rulesFile;
  const auto bytes = SHELL_TRY(ReadWholeFile(file));
  return SHELL_TRY_PREFIXED(ReadContentRules(AsText(bytes)), file.string() + ": ");
}

namespace {

// [SECTION] Scanning a content source folder, step by step

// The files below `folder` (relative to it), without hidden files and folders or the rules file.
// Paths are made relative by their text (the listing's own paths all start with `folder`), not by
// resolving each one on the file system.
std::vector<fs::path> ListSourceFiles(const fs::path& folder, const fs::path& rulesFile) {
  // Directory listings come in no set order, so neither does this result; ScanContentSource sorts
  // the assets afterwards.
  std::vector<fs::path> files;
  const fs::path rulesName = rulesFile.filename();
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const auto name = path.filename().string();
    if (!name.empty() && name.front() == '.') {
      // Skipping the entry alone is not enough: the iterator would still go down into the folder,
      // and a file such as .git/config has no leading dot of its own.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    fs::path relative = path.lexically_relative(folder);
    // Compares the whole relative path, so this skips the file at the top of the folder, even when
    // another rules file was given; one of the same name in a subfolder is listed as a source
    // file.
    if (relative == kRulesFileName) continue;
    // Only a file of the rules file's name can be the rules file itself.
    if (!rulesFile.empty() && path.filename() == rulesName && fs::equivalent(path, rulesFile)) continue;
    files.push_back(std::move(relative));
  }
  return files;
}

// The rules' patterns, indexed once for every asset to be looked up in.
struct RulePatterns {
  // The number passed to Add is what FirstMatch hands back, and AddAsset uses it as an index into
  // rules.bundles. The sprite patterns share the single number 0, as it matters only whether one
  // matches.
  explicit RulePatterns(const ContentRules& rules) {
    for (std::size_t i = 0; i < rules.bundles.size(); ++i) bundles.Add(i, rules.bundles[i].include);
    sprites.Add(0, rules.sprites);
  }
  PatternIndex bundles;  // by the rule's position
  PatternIndex sprites;
};

// The images that atlases name: they belong to their atlas and are no assets of their own.
struct AtlasImages {
  std::set<fs::path> images;
  std::map<fs::path, fs::path> textureOf;  // atlas file -> its image
};

// A bad atlas is noted in `problems` and the loop goes on, so one run reports every bad atlas. An
// atlas that cannot be read gets no entry in textureOf, which AddAsset has to allow for.
AtlasImages ReadAtlases(const fs::path& folder, const std::vector<fs::path>& files, std::vector<std::string>& problems) {
  AtlasImages atlases;
  for (const auto& relative : files) {
    if (Lower(relative.extension().string()) != ".atlas") continue;
    const auto bytes = ReadWholeFile(folder / relative);
    if (!bytes) {
      problems.push_back(relative.generic_string() + ": " + bytes.error());
      continue;
    }
    const auto description = ReadAtlasDescription(AsText(*bytes));
    if (!description) {
      problems.push_back(relative.generic_string() + ": " + description.error());
      continue;
    }
    // The texture is named relative to the atlas. For ui/main.atlas, "../shared/a.png" becomes
    // shared/a.png and is accepted, while "../../a.png" becomes ../a.png, outside the source
    // folder, and is reported. Normalising also gives the path the same form as in the file
    // listing, which ScanContentSource needs to leave the image out of the assets.
    const fs::path image = (relative.parent_path() / description->texture).lexically_normal();
    if (image.empty() || image.is_absolute() || *image.begin() == ".." || !fs::is_regular_file(folder / image))
      problems.push_back(relative.generic_string() + ": its texture " + description->texture + " is missing");
    atlases.images.insert(image);
    atlases.textureOf[relative] = image;
  }
  return atlases;
}

// The asset type of a file, by its extension (and the rules' sprite patterns).
AssetType TypeOf(const fs::path& relative, const std::string& location, const RulePatterns& patterns) {
  const std::string extension = Lower(relative.extension().string());
  if (extension == ".png") return patterns.sprites.FirstMatch(location) ? AssetType::Sprite : AssetType::Texture;
  if (extension == ".atlas") return AssetType::Atlas;
  if (extension == ".entity") return AssetType::Entity;
  if (extension == ".scene") return AssetType::Scene;
  return AssetType::Text;
}

// One file as an asset of the first bundle whose rule takes it; what is wrong goes to `problems`.
void AddAsset(const fs::path& folder, const fs::path& relative, const ContentRules& rules, const RulePatterns& patterns,
              const AtlasImages& atlases, std::map<std::string, SourceAsset>& byLocation,
              std::vector<std::string>& problems) {
  SourceAsset asset;
  asset.file = folder / relative;
  // Drops the last extension and uses forward slashes: ui/icons/play.png becomes ui/icons/play. A
  // play.txt in the same folder would therefore have the same location and is reported below.
  asset.location = (relative.parent_path() / relative.stem()).generic_string();
  asset.type = TypeOf(relative, asset.location, patterns);
  if (asset.type == AssetType::Atlas) {
    const auto texture = atlases.textureOf.find(relative);  // none when the atlas was unreadable
    // When the atlas has no entry this path is just a filler: ReadAtlases has already noted a
    // problem, so the scan fails and the path is not read.
    asset.atlasTexture = folder / (texture != atlases.textureOf.end() ? texture->second : fs::path());
  }
  if (!IsSafeLocation(asset.location)) {
    problems.push_back(relative.generic_string() + ": unusable as an asset location");
    return;
  }
  if (const auto rule = patterns.bundles.FirstMatch(asset.location)) {
    asset.bundle = rules.bundles[*rule].name;
    asset.encrypted = rules.bundles[*rule].encrypted;
  }
  // This makes the scan fail, so every asset of a successful scan has a bundle name taken from the
  // rules; BuildPackage relies on that.
  if (asset.bundle.empty()) problems.push_back(asset.location + ": no bundle rule takes it");
  // Copied first because the messages below need it after the asset may have been moved from. On a
  // clash the map keeps the earlier asset, so the message can name both files.
  const std::string location = asset.location;
  const auto [it, inserted] = byLocation.emplace(location, std::move(asset));
  if (!inserted)
    problems.push_back(location + ": both " + fs::relative(it->second.file, folder).generic_string() + " and " +
                       relative.generic_string() + " have this location");
}

}  // namespace

// Collects the problems of the whole folder and fails with them joined by line breaks, so they can
// be mended in one go. No partial list is returned.
core::Result<std::vector<SourceAsset>> ScanContentSource(const fs::path& folder, const ContentRules& rules,
                                                         const fs::path& rulesFile) {
  if (!fs::is_directory(folder)) return core::Error("no content source folder at " + folder.string());
  std::vector<std::string> problems;
  const std::vector<fs::path> files = ListSourceFiles(folder, rulesFile);
  // Atlases first: the images they name belong to them.
  const AtlasImages atlases = ReadAtlases(folder, files, problems);
  const RulePatterns patterns(rules);
  std::map<std::string, SourceAsset> byLocation;
  for (const auto& relative : files)
    if (!atlases.images.count(relative)) AddAsset(folder, relative, rules, patterns, atlases, byLocation, problems);
  if (!problems.empty()) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "\n") + p;
    return core::Error(text);
  }
  // The map yields the assets sorted by location, so the same sources give the same order whatever
  // order the directory was listed in.
  std::vector<SourceAsset> assets;
  assets.reserve(byLocation.size());
  for (auto& [location, asset] : byLocation) assets.push_back(std::move(asset));
  return assets;
}

// Gives the bytes to store for an asset, after checking that they can be used. Images are decoded
// just for the check: the file's own bytes are stored, not the pixels. Text is passed on
// unchecked.
core::Result<std::vector<std::uint8_t>> AssetPayload(const SourceAsset& asset) {
  auto bytes = SHELL_TRY(ReadWholeFile(asset.file));
  switch (asset.type) {
    case AssetType::Texture:
    case AssetType::Sprite:
      SHELL_TRY_PREFIXED(DecodePng(bytes, asset.location), asset.file.string() + ": ");
      return bytes;
    case AssetType::Atlas: {
      const auto png = SHELL_TRY(ReadWholeFile(asset.atlasTexture));
      auto texture = SHELL_TRY_PREFIXED(DecodePng(png, asset.location), asset.atlasTexture.string() + ": ");
      const std::string_view description = AsText(bytes);
      const std::string where = asset.file.string() + ": ";
      const AtlasDescription read = SHELL_TRY_PREFIXED(ReadAtlasDescription(description), where);
      // The atlas is built only to see that its description fits the decoded image; the result is
      // dropped, and the description and the PNG's bytes are joined into one payload.
      SHELL_TRY_PREFIXED(MakeAtlas(asset.location, read, std::make_shared<engine::Texture>(std::move(texture))), where);
      return JoinAtlasPayload(description, png);
    }
    case AssetType::Entity:
    case AssetType::Scene:
      SHELL_TRY(CheckJson(asset, bytes));
      return bytes;
    default:
      return bytes;
  }
}

namespace {

// Packs the assets of one rule into its bundle file (encrypted when the rule says so): the
// bundle's manifest entry and the file's bytes; the assets' entries go to `assetEntries`. An error
// when an asset's payload cannot be used or the rule wants a cipher that was not given.
using PackedBundle = std::pair<BundleInfo, std::vector<std::uint8_t>>;
core::Result<PackedBundle> PackBundle(const ContentRules::BundleRule& rule, const std::vector<const SourceAsset*>& members,
                                      const BuildOptions& options, std::vector<AssetInfo>& assetEntries) {
  BundleWriter writer;
  BundleInfo info;
  info.name = rule.name;
  info.encrypted = rule.encrypted;
  for (const SourceAsset* asset : members) {
    writer.Add(asset->location, asset->type, SHELL_TRY(AssetPayload(*asset)));
    info.assets.push_back(asset->location);
    assetEntries.push_back({asset->location, asset->type, rule.name});
  }
  auto bytes = writer.Finish();
  if (rule.encrypted) {
    if (!options.encrypt) return core::Error("bundle " + rule.name + " is marked encrypted and no cipher was given");
    bytes = options.encrypt(bytes);
  }
  // Size and hash are taken after encryption, so they describe the file as it is written. The hash
  // in the name gives changed content a new file name: rule "ui" makes ui_, the hash in hex, then
  // .bundle.
  info.size = bytes.size();
  info.sha256 = crypto::HexEncode(crypto::Sha256Digest(bytes));
  info.file = rule.name + "_" + info.sha256 + ".bundle";
  return std::pair(std::move(info), std::move(bytes));
}

}  // namespace

core::Result<BuildResult> BuildPackage(const BuildOptions& options) {
  if (!options.signingKey) return core::Error("no signing key given");
  if (!IsSafeFileName(options.version)) return core::Error("unusable version text \"" + options.version + "\"");
  const ContentRules rules = SHELL_TRY(LoadContentRules(options.sourceFolder, options.rulesFile));
  // A name in the options wins over the one in the rules.
  const std::string package = options.packageName.empty() ? rules.package : options.packageName;
  if (!IsSafeFileName(package)) return core::Error("unusable package name \"" + package + "\"");
  const auto assets = SHELL_TRY(ScanContentSource(options.sourceFolder, rules, options.rulesFile));

  BuildResult result;
  result.manifest.package = package;
  result.manifest.version = options.version;
  // Without a given number this is one above the highest in the output folder: 7 there gives 8,
  // and an empty folder gives 1. The folder is searched either way, because the argument of
  // value_or is evaluated first.
  result.manifest.sequence = options.sequence.value_or(HighestSequence(options.outputFolder, package) + 1);
  // The assets of each rule, in one pass (they are sorted by location, and stay so).
  std::unordered_map<std::string, std::size_t> ruleOf;
  for (std::size_t i = 0; i < rules.bundles.size(); ++i) ruleOf.emplace(rules.bundles[i].name, i);
  std::vector<std::vector<const SourceAsset*>> assetsOf(rules.bundles.size());
  // The lookup cannot miss, since the scan fails when an asset has no rule. The pointers lead into
  // `assets`, which must stay unchanged until the bundles are packed.
  for (const auto& asset : assets) assetsOf[ruleOf.at(asset.bundle)].push_back(&asset);
  result.manifest.assets.reserve(assets.size());
  // `outputs` goes to every folder in the order it is filled, `served` to the output folder alone.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> outputs, served;
  for (std::size_t i = 0; i < rules.bundles.size(); ++i) {
    if (assetsOf[i].empty()) continue;  // a rule that took nothing makes no bundle
    auto [info, bytes] = SHELL_TRY(PackBundle(rules.bundles[i], assetsOf[i], options, result.manifest.assets));
    // An unencrypted bundle's bytes are its plain bytes: those are what chunks are cut from.
    if (options.chunks && !info.encrypted) {
      const chunks::PackedBundle packed = SHELL_TRY(CutIntoChunks(bytes, assetsOf[i]));
      const std::string index = chunks::EncodeChunkIndex(packed.index);
      info.packedSize = packed.packed.size();
      info.indexSize = index.size();
      info.indexSha256 = crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(index)));
      // The built-in copy is read in place, never fetched by chunks: only the server gets them.
      served.emplace_back(chunks::PackedFileName(info.file), ToBytes(packed.packed));
      served.emplace_back(chunks::IndexFileName(info.file), ToBytes(index));
    }
    // The bytes and then `info` are moved from here, so whatever needs them, as the chunk step
    // does, has to come before.
    outputs.emplace_back(info.file, std::move(bytes));
    result.manifest.bundles.push_back(std::move(info));
  }
  // The entries were appended bundle by bundle, so they are sorted within each bundle but not
  // across them.
  std::sort(result.manifest.assets.begin(), result.manifest.assets.end(),
            [](const AssetInfo& a, const AssetInfo& b) { return a.location < b.location; });
  SHELL_TRY(result.manifest.Index());
  const std::string manifestText = SignManifest(result.manifest, *options.signingKey);
  outputs.emplace_back(ManifestFileName(package, options.version),
                       std::vector<std::uint8_t>(manifestText.begin(), manifestText.end()));
  const std::string versionText = options.version + "\n";
  // The version file goes last, so a folder being served never names a manifest not yet there.
  outputs.emplace_back(VersionFileName(package), std::vector<std::uint8_t>(versionText.begin(), versionText.end()));

  std::vector<fs::path> folders{options.outputFolder};
  folders.insert(folders.end(), options.copies.begin(), options.copies.end());
  for (const auto& folder : folders) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return core::Error("cannot make the folder " + folder.string() + ": " + error.message());
    // The packed files and indexes go to the server's folder, before the manifest that names them.
    if (folder == options.outputFolder)
      for (const auto& [name, bytes] : served) SHELL_TRY(WriteFile(folder / name, bytes));
    // Bundles come first, then the manifest, then the version file. An error stops the build with
    // this folder's version file as it was, though files written before it, and folders already
    // finished, stay.
    for (const auto& [name, bytes] : outputs) SHELL_TRY(WriteFile(folder / name, bytes));
  }
  for (const auto& [name, bytes] : served) result.files.push_back(name);
  for (const auto& [name, bytes] : outputs) result.files.push_back(name);
  return result;
}

std::uint64_t HighestSequence(const fs::path& folder, const std::string& package) {
  std::uint64_t highest = 0;
  std::error_code error;
  // A folder that is missing or cannot be listed sets `error`, which ends the loop, so the result
  // is then 0 or the highest number found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(package + "_") || !name.ends_with(".manifest")) continue;
    // A file that cannot be read, or is not a manifest of ours, numbers nothing.
    const auto bytes = ReadWholeFile(it->path());
    if (!bytes) continue;
    const std::string_view text = AsText(*bytes);
    // The JSON begins after the first line. In a text without a line break, find gives npos, and
    // adding 1 wraps round to 0, so the whole text is read.
    if (const auto read = ReadManifestJson(text.substr(text.find('\n') + 1)))
      highest = std::max(highest, read->sequence);
  }
  return highest;
}

// Reads the manifest against the public half of the same key, so one that does not verify under
// `key` is an error and nothing is written. The bundle files are left alone; the manifest is
// replaced under its old name with a new number and signature.
core::Result<Manifest> ResignManifest(const fs::path& folder, const std::string& package, const std::string& version,
                                      const crypto::Ed25519PrivateKey& key, std::optional<std::uint64_t> sequence) {
  const fs::path file = folder / ManifestFileName(package, version);
  const auto bytes = SHELL_TRY(ReadWholeFile(file));
  Manifest manifest = SHELL_TRY_PREFIXED(ReadManifest(AsText(bytes), key.PublicKey()), file.string() + ": ");
  manifest.sequence = sequence.value_or(HighestSequence(folder, package) + 1);
  const std::string signedText = SignManifest(manifest, key);
  SHELL_TRY(WriteFile(file, crypto::AsBytes(signedText)));
  // Written after the manifest, for the same reason as in BuildPackage; it makes `version` the one
  // the folder names, even if it named another before.
  const std::string versionText = version + "\n";
  SHELL_TRY(WriteFile(folder / VersionFileName(package), crypto::AsBytes(versionText)));
  return manifest;
}

// Lists the assets straight from the source folder, with no bundles, packing or signature; each
// asset's bundle name is left empty. The rules must still load and the scan must still succeed.
// `sources` is added to, not cleared, and an entry already there under the same location is kept.
core::Result<Manifest> SimulatedManifest(const fs::path& folder, const std::string& packageName,
                                         std::unordered_map<std::string, SourceAsset>& sources) {
  const ContentRules rules = SHELL_TRY(LoadContentRules(folder));
  Manifest manifest;
  manifest.package = packageName;
  manifest.version = "simulate";
  for (auto& asset : SHELL_TRY(ScanContentSource(folder, rules))) {
    manifest.assets.push_back({asset.location, asset.type, ""});
    sources.emplace(asset.location, std::move(asset));
  }
  SHELL_TRY(manifest.Index());
  return manifest;
}

}  // namespace assets
