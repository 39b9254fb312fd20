// AssetDecrypt: the bundle decryption hook the content update gives to each file system of the
// package; it opens the bundles that the manifest marks as encrypted.
//
// An encrypted bundle file is the whole plain bundle under GameTools' bundle cipher. Both loads
// decrypt synchronously on the calling frame: the bytes the package read and checked, or the
// file read here when it gave none. The asynchronous variant only leaves the opening of the
// plain bytes to the asset system's worker. A file that cannot be read, or a ciphertext the
// cipher refuses, raises an error that the package reports as a failed bundle. Raw files are never encrypted: ReadFileData and ReadFileText raise a
// not-implemented error. No state; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/assets/Services.h"

class AssetDecrypt : public assets::IDecryptionServices {
 public:
  // Reads, decrypts and opens the bundle at the file information's load path.
  assets::DecryptResult LoadAssetBundle(const assets::DecryptFileInfo& fileInfo) override;
  // Reads and decrypts now; the opening of the plain bytes runs as a request.
  assets::DecryptResult LoadAssetBundleAsync(const assets::DecryptFileInfo& fileInfo) override;
  // Raises std::logic_error (not implemented).
  std::vector<std::uint8_t> ReadFileData(const assets::DecryptFileInfo& fileInfo) override;
  // Raises std::logic_error (not implemented).
  std::string ReadFileText(const assets::DecryptFileInfo& fileInfo) override;
};
