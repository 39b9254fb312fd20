/*
 * Makes packages and bundles on disk with pseudo-random bytes and manifests signed with one key
 * per process. The order matters: the bundle bytes are hashed, the manifest entries are filled
 * from those hashes, the manifest is indexed, and only then is it signed and written. The two
 * Scratch functions build their content on the first successful call and afterwards return only
 * the stored path, so content deleted by RemoveScratch is not made again in the same process.
 */
#include "bench/support/ServedPackages.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "bench/support/Scratch.h"
#include "platform/assets/Bundle.h"
#include "platform/crypto/Keys.h"
#include "shell/common/GameTools.h"

namespace bench {

namespace fs = std::filesystem;

const crypto::Ed25519PrivateKey& SigningKey() {
  // The key is new in each process, so manifests signed by an earlier run do not verify against
  // this run's ManifestPublicKey().
  static const auto key = crypto::Ed25519PrivateKey::Generate();
  return key;
}

std::string ManifestPublicKey() { return crypto::Base64Encode(SigningKey().PublicKey().Raw()); }

void AddRandomBundles(assets::Manifest& manifest, int count, std::uint64_t size, const fs::path& folder) {
  manifest.bundles.reserve(manifest.bundles.size() + static_cast<std::size_t>(count));
  fs::create_directories(folder);
  // The seed depends only on the arguments, so equal calls write equal files: 3 files of 10 bytes
  // give 3 * 7919 + 10 = 23767.
  std::mt19937_64 random(static_cast<unsigned>(count) * 7919u + static_cast<unsigned>(size));
  std::string bytes(std::min<std::uint64_t>(size, 1 << 20), '\0');
  for (int i = 0; i < count; ++i) {
    // Each file gets fresh bytes, eight per random word with the lowest first; for 10 bytes the
    // second word fills only two.
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::uint64_t word = random();
      for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k) bytes[at + k] = static_cast<char>(word >> (8 * k));
    }
    crypto::Sha256 hasher;
    // The final name contains the digest, which is known only after the last byte, so the file is
    // written under a temporary name and renamed once the stream has closed.
    const fs::path temp = folder / "writing.tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      // The buffer repeats: a file of 2.5 MiB is written as pieces of 1, 1 and 0.5 MiB. With size
      // 0 the loop does not run and the digest is that of empty input.
      for (std::uint64_t written = 0; written < size; written += bytes.size()) {
        const auto piece = std::min<std::uint64_t>(bytes.size(), size - written);
        out.write(bytes.data(), static_cast<std::streamsize>(piece));
        hasher.Update(crypto::AsBytes(std::string_view(bytes.data(), piece)));
      }
      if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    assets::BundleInfo info;
    info.name = "b" + std::to_string(i);
    info.sha256 = crypto::HexEncode(hasher.Finish());
    info.file = info.name + "_" + info.sha256 + ".bundle";
    info.size = size;
    fs::rename(temp, folder / info.file);
    manifest.bundles.push_back(std::move(info));
  }
  if (!manifest.Index()) std::abort();  // the bench's own manifest: a fault of the bench
}

assets::Manifest MakePackage(const std::string& tag, int count, std::uint64_t size, const fs::path& filesFolder,
                             const fs::path& manifestFolder) {
  assets::Manifest manifest;
  manifest.package = "Pkg" + tag;
  manifest.version = "1";
  AddRandomBundles(manifest, count, size, filesFolder);
  WriteBytes(manifestFolder / assets::ManifestFileName(manifest.package, "1"), assets::SignManifest(manifest, SigningKey()));
  WriteBytes(manifestFolder / assets::VersionFileName(manifest.package), "1\n");
  return manifest;
}

std::string EncryptedEntry(int i) { return "Data/part" + std::to_string(i); }

void MakeEncryptedBundle(const fs::path& file) {
  assets::BundleWriter writer;
  std::mt19937_64 random(5);
  for (int i = 0; i < kEncryptedEntries; ++i) {
    std::vector<std::uint8_t> payload((1 << 20) - 64);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    writer.Add(EncryptedEntry(i), assets::AssetType::Text, std::move(payload));
  }
  const auto encrypted = GameTools::AssetBundleEncrypt(writer.Finish());
  WriteBytes(file, std::string_view(reinterpret_cast<const char*>(encrypted.data()), encrypted.size()));
}

void MakeEncryptedPackage(const fs::path& folder, const fs::path& encryptedBundle) {
  const auto bytes = ReadBytes(encryptedBundle);
  assets::Manifest manifest;
  manifest.package = "PkgBig";
  manifest.version = "1";
  assets::BundleInfo info;
  info.name = "big";
  // Hash and size are those of the encrypted bytes, as the file lies on disk.
  info.sha256 = crypto::HexEncode(crypto::Sha256Digest(bytes));
  info.file = "big_" + info.sha256 + ".bundle";
  info.size = bytes.size();
  info.encrypted = true;
  for (int i = 0; i < kEncryptedEntries; ++i) {
    // Each entry is listed twice: under its bundle, and in the manifest's own asset list, which
    // names the bundle again.
    info.assets.push_back(EncryptedEntry(i));
    manifest.assets.push_back({EncryptedEntry(i), assets::AssetType::Text, "big"});
  }
  manifest.bundles.push_back(info);
  if (!manifest.Index()) std::abort();  // the bench's own manifest: a fault of the bench
  fs::create_directories(folder);
  fs::copy_file(encryptedBundle, folder / info.file, fs::copy_options::overwrite_existing);
  WriteBytes(folder / assets::ManifestFileName("PkgBig", "1"), assets::SignManifest(manifest, SigningKey()));
  WriteBytes(folder / assets::VersionFileName("PkgBig"), "1\n");
}

const fs::path& ScratchEncryptedBundle() {
  static const fs::path file = [] {
    const fs::path path = Scratch() / "encrypted.bundle";
    MakeEncryptedBundle(path);
    return path;
  }();
  return file;
}

const fs::path& ScratchEncryptedPackage() {
  static const fs::path folder = [] {
    const fs::path dir = Scratch() / "big-builtin";
    MakeEncryptedPackage(dir, ScratchEncryptedBundle());
    return dir;
  }();
  return folder;
}

}  // namespace bench
