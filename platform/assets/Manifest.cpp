#include "platform/assets/Manifest.h"

#include <nlohmann/json.hpp>

#include "platform/crypto/Crypto.h"

namespace assets {

namespace {

constexpr std::string_view kSignaturePrefix = "ed25519 ";

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

const nlohmann::json& Member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type,
                             const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) throw ManifestError("manifest: " + where + " lacks \"" + key + "\"");
  const bool numberOk = type == nlohmann::json::value_t::number_unsigned &&
                        it->type() == nlohmann::json::value_t::number_integer && it->get<std::int64_t>() >= 0;
  if (it->type() != type && !numberOk) throw ManifestError("manifest: " + where + " has a wrong \"" + key + "\"");
  return *it;
}

std::string Text(const nlohmann::json& object, const char* key, const std::string& where) {
  return Member(object, key, nlohmann::json::value_t::string, where).get<std::string>();
}

}  // namespace

const AssetInfo* Manifest::FindAsset(std::string_view location) const {
  const auto it = _assetIndex.find(std::string(location));
  return it == _assetIndex.end() ? nullptr : &assets[it->second];
}

const BundleInfo* Manifest::FindBundle(std::string_view name) const {
  const auto it = _bundleIndex.find(std::string(name));
  return it == _bundleIndex.end() ? nullptr : &bundles[it->second];
}

void Manifest::Index() {
  _assetIndex.clear();
  _bundleIndex.clear();
  std::unordered_map<std::string, bool> files;
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    if (!_bundleIndex.emplace(bundles[i].name, i).second) throw ManifestError("manifest: bundle " + bundles[i].name + " repeats");
    if (!files.emplace(bundles[i].file, true).second) throw ManifestError("manifest: file " + bundles[i].file + " repeats");
  }
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (!_assetIndex.emplace(assets[i].location, i).second)
      throw ManifestError("manifest: asset " + assets[i].location + " repeats");
    if (!_bundleIndex.count(assets[i].bundle) && !assets[i].bundle.empty())
      throw ManifestError("manifest: asset " + assets[i].location + " names an unknown bundle");
  }
}

std::string ManifestJson(const Manifest& manifest) {
  nlohmann::ordered_json j;
  j["format"] = 1;
  j["package"] = manifest.package;
  j["version"] = manifest.version;
  j["sequence"] = manifest.sequence;
  j["bundles"] = nlohmann::ordered_json::array();
  for (const auto& b : manifest.bundles)
    j["bundles"].push_back({{"name", b.name},
                            {"file", b.file},
                            {"size", b.size},
                            {"sha256", b.sha256},
                            {"encrypted", b.encrypted},
                            {"assets", b.assets}});
  j["assets"] = nlohmann::ordered_json::array();
  for (const auto& a : manifest.assets)
    j["assets"].push_back({{"location", a.location}, {"type", AssetTypeName(a.type)}, {"bundle", a.bundle}});
  return j.dump();
}

std::string SignManifest(const Manifest& manifest, const crypto::Ed25519PrivateKey& key) {
  const std::string json = ManifestJson(manifest);
  return std::string(kSignaturePrefix) + crypto::Base64Encode(key.Sign(crypto::AsBytes(json))) + "\n" + json;
}

Manifest ReadManifest(std::string_view fileText, const crypto::Ed25519PublicKey& key) {
  const auto newline = fileText.find('\n');
  if (newline == std::string_view::npos || fileText.substr(0, kSignaturePrefix.size()) != kSignaturePrefix)
    throw ManifestError("manifest: no signature line");
  crypto::Bytes signature;
  try {
    signature = crypto::Base64Decode(fileText.substr(kSignaturePrefix.size(), newline - kSignaturePrefix.size()));
  } catch (const crypto::Error&) {
    throw ManifestError("manifest: the signature is not Base64");
  }
  const std::string_view json = fileText.substr(newline + 1);
  if (!key.Verify(crypto::AsBytes(json), signature)) throw ManifestError("manifest: the signature does not verify");
  return ReadManifestJson(json);
}

Manifest ReadManifestJson(std::string_view text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) throw ManifestError("manifest: not a JSON object");
  const auto& format = Member(j, "format", nlohmann::json::value_t::number_unsigned, "the manifest");
  if (format.get<std::int64_t>() != 1) throw ManifestError("manifest: unknown format");
  Manifest manifest;
  manifest.package = Text(j, "package", "the manifest");
  manifest.version = Text(j, "version", "the manifest");
  if (!IsSafeFileName(manifest.package) || !IsSafeFileName(manifest.version))
    throw ManifestError("manifest: unusable package name or version");
  if (j.contains("sequence")) {
    const auto& sequence = Member(j, "sequence", nlohmann::json::value_t::number_unsigned, "the manifest");
    manifest.sequence = sequence.get<std::uint64_t>();
  }
  const auto& bundles = Member(j, "bundles", nlohmann::json::value_t::array, "the manifest");
  manifest.bundles.reserve(bundles.size());
  for (const auto& b : bundles) {
    if (!b.is_object()) throw ManifestError("manifest: a bundle entry is not an object");
    BundleInfo info;
    info.name = Text(b, "name", "a bundle");
    const std::string where = "bundle " + info.name;
    info.file = Text(b, "file", where);
    info.size = Member(b, "size", nlohmann::json::value_t::number_unsigned, where).get<std::uint64_t>();
    info.sha256 = Text(b, "sha256", where);
    info.encrypted = Member(b, "encrypted", nlohmann::json::value_t::boolean, where).get<bool>();
    for (const auto& a : Member(b, "assets", nlohmann::json::value_t::array, where)) {
      if (!a.is_string()) throw ManifestError("manifest: " + where + " lists a non-text asset");
      info.assets.push_back(a.get<std::string>());
    }
    if (!IsSafeFileName(info.name)) throw ManifestError("manifest: unusable bundle name");
    if (!IsSafeFileName(info.file)) throw ManifestError("manifest: " + where + " names an unusable file");
    if (!IsSha256Hex(info.sha256)) throw ManifestError("manifest: " + where + " has no SHA-256");
    if (info.file.find(info.sha256) == std::string::npos)
      throw ManifestError("manifest: the file name of " + where + " does not carry its hash");
    manifest.bundles.push_back(std::move(info));
  }
  const auto& assets = Member(j, "assets", nlohmann::json::value_t::array, "the manifest");
  manifest.assets.reserve(assets.size());
  for (const auto& a : assets) {
    if (!a.is_object()) throw ManifestError("manifest: an asset entry is not an object");
    AssetInfo info;
    info.location = Text(a, "location", "an asset");
    const std::string type = Text(a, "type", "asset " + info.location);
    info.type = AssetTypeFromName(type);
    info.bundle = Text(a, "bundle", "asset " + info.location);
    if (!IsSafeLocation(info.location)) throw ManifestError("manifest: unusable asset location");
    if (info.type == AssetType::Any) throw ManifestError("manifest: asset " + info.location + " has an unknown type");
    if (info.bundle.empty()) throw ManifestError("manifest: asset " + info.location + " names no bundle");
    manifest.assets.push_back(std::move(info));
  }
  manifest.Index();
  return manifest;
}

std::string ManifestFileName(std::string_view package, std::string_view version) {
  return std::string(package) + "_" + std::string(version) + ".manifest";
}

std::string VersionFileName(std::string_view package) { return std::string(package) + ".version"; }

std::string ReadVersionText(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (!IsSafeFileName(line)) throw ManifestError("version file: not a usable version text");
  return std::string(line);
}

crypto::Ed25519PublicKey PublicKeyFromBase64(std::string_view base64) {
  try {
    const auto raw = crypto::Base64Decode(base64);
    if (raw.size() != 32) throw ManifestError("manifest public key: not 32 bytes");
    return crypto::Ed25519PublicKey::FromRaw(raw);
  } catch (const crypto::Error&) {
    throw ManifestError("manifest public key: not Base64 of an Ed25519 key");
  }
}

}  // namespace assets
