// Content for the asset benchmarks, written straight to disk (no content builder, whose run would
// dominate for large packages): packages of random files with a signed manifest, and a
// DES-encrypted bundle as the game's content holds them.
//
// Every manifest is signed with SigningKey(); an asset system that should accept them is
// initialised with ManifestPublicKey(). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/assets/Manifest.h"
#include "platform/crypto/Crypto.h"

namespace bench {

// The run's manifest signing key (made once per process).
const crypto::Ed25519PrivateKey& SigningKey();
// Its public key as the asset system's initialisation expects it (Base64 of the raw key).
std::string ManifestPublicKey();

// Adds `count` random files of `size` bytes, named "b<i>", to `manifest`'s bundles and writes them
// into `folder`. Files of one call repeat one random MiB, so a large one is quick to make; their
// SHA-256 is each file's own.
void AddRandomBundles(assets::Manifest& manifest, int count, std::uint64_t size, const std::filesystem::path& folder);
// Writes a package "Pkg<tag>" of `count` random files of `size` bytes, named "b<i>", into
// `filesFolder`, and its signed manifest of version "1" and version file into `manifestFolder`;
// returns the manifest (the files as AddRandomBundles makes them).
assets::Manifest MakePackage(const std::string& tag, int count, std::uint64_t size, const std::filesystem::path& filesFolder,
                             const std::filesystem::path& manifestFolder);

// The number of entries of MakeEncryptedBundle's bundle and the location of entry `i`
// ("Data/part<i>", text assets of 1 MiB less 64 bytes each).
inline constexpr int kEncryptedEntries = 64;
std::string EncryptedEntry(int i);
// Writes a bundle of kEncryptedEntries random entries, 64 MiB in all, encrypted with the game's
// bundle cipher, to `file`.
void MakeEncryptedBundle(const std::filesystem::path& file);
// Writes the built-in copy of an offline package "PkgBig" into `folder`: `encryptedBundle` as its
// one bundle "big" (marked encrypted, holding every EncryptedEntry), its signed manifest and its
// version file.
void MakeEncryptedPackage(const std::filesystem::path& folder, const std::filesystem::path& encryptedBundle);

// MakeEncryptedBundle's bundle in the run's scratch folder ("encrypted.bundle"), made on first use.
const std::filesystem::path& ScratchEncryptedBundle();
// MakeEncryptedPackage's package of that bundle in the run's scratch folder ("big-builtin"), made
// on first use.
const std::filesystem::path& ScratchEncryptedPackage();

}  // namespace bench
