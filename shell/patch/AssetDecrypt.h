// AssetDecrypt: the bundle decryption hook the content update gives to each file system of the
// package; it opens the bundles that the manifest marks as encrypted.
//
// An encrypted bundle file is the whole plain bundle under GameTools' bundle cipher (DES-CBC, one
// stream over the file). Both loads decrypt the bytes the package read and checked (taken from
// it, not copied), or the file read here when it gave none, in place and in pieces at once on
// the asset system's workers, so opening a bundle needs no memory beyond its file. The
// synchronous load waits for that; the asynchronous one leaves reading, decrypting and opening
// to a worker and returns at once, its errors reported by the request. Where the synchronous
// load meets a file that cannot be read or a ciphertext the cipher refuses it raises, and the
// package reports a failed bundle. ReadAsset reads one asset without decrypting the rest. Raw
// files are never encrypted: ReadFileData and ReadFileText raise a not-implemented error.
//
// The first hook made starts loading the providers that DES needs (crypto::ProviderPreload, held
// until the process ends): a package gets its hooks when it is initialized, well before it reads
// its first bundle, so that first decryption does not wait for the load, and the load does not
// run beside the start's own first uses of OpenSSL (its first requests' digests and ciphers),
// which would wait for its locks. No other state; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Services.h"

class AssetDecrypt : public assets::IDecryptionServices {
 public:
  AssetDecrypt();
  // Reads, decrypts and opens the bundle at the file information's load path.
  assets::DecryptResult LoadAssetBundle(const assets::DecryptFileInfo& fileInfo) override;
  // Starts reading (when no bytes were given), decrypting and opening on the workers.
  assets::DecryptResult LoadAssetBundleAsync(const assets::DecryptFileInfo& fileInfo) override;
  // The payload of the asset at `location` of the encrypted bundle (the bytes given, else the
  // file), decrypting only the bundle's table, its last block and that payload; raises when the
  // file cannot be read, is not such a bundle, or holds no such asset.
  std::vector<std::uint8_t> ReadAsset(const assets::DecryptFileInfo& fileInfo, std::string_view location);
  // Raises std::logic_error (not implemented).
  std::vector<std::uint8_t> ReadFileData(const assets::DecryptFileInfo& fileInfo) override;
  // Raises std::logic_error (not implemented).
  std::string ReadFileText(const assets::DecryptFileInfo& fileInfo) override;
};
