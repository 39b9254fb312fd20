#include "shell/patch/AssetDecrypt.h"

#include <stdexcept>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Providers.h"
#include "shell/common/GameTools.h"

namespace {

// The bundle cipher (GameTools::AssetBundleDecrypt's) applied in place: the pieces of the
// ciphertext are decrypted at once on the asset system's workers and the calling thread, and
// the bytes shrink to the plain bundle. A cipher failure raises crypto::Error.
void DecryptInPlace(std::vector<std::uint8_t>& bytes) {
  const std::size_t length = crypto::DesCbcDecryptInPlace(crypto::AsBytes(GameTools::key()), crypto::AsBytes(GameTools::iv()),
                                                          bytes, assets::RunOnWorkers);
  bytes.resize(length);
}

// The stored bytes of an encrypted file, owned: taken from the package when it offers them,
// else a copy of the bytes it gave, else the file read here (empty with a path to read on a
// worker when `later`). A read failure raises.
std::vector<std::uint8_t> TakeStored(const assets::DecryptFileInfo& fileInfo, bool later) {
  if (fileInfo.fileBytes) return std::move(*fileInfo.fileBytes);
  if (!fileInfo.fileData.empty()) return {fileInfo.fileData.begin(), fileInfo.fileData.end()};
  if (later) return {};
  auto stored = assets::ReadWholeFile(fileInfo.fileLoadPath);
  if (!stored) throw std::runtime_error(stored.error());
  return std::move(*stored);
}

}  // namespace

AssetDecrypt::AssetDecrypt() { static const crypto::ProviderPreload desProviders; }

assets::DecryptResult AssetDecrypt::LoadAssetBundle(const assets::DecryptFileInfo& fileInfo) {
  assets::DecryptResult result;
  auto bytes = TakeStored(fileInfo, false);
  DecryptInPlace(bytes);
  auto opened = assets::AssetBundle::LoadFromMemory(std::move(bytes));
  if (opened) result.result = std::move(*opened);
  return result;
}

assets::DecryptResult AssetDecrypt::LoadAssetBundleAsync(const assets::DecryptFileInfo& fileInfo) {
  assets::DecryptResult result;
  const bool read = !fileInfo.fileBytes && fileInfo.fileData.empty();
  result.createRequest = assets::AssetBundle::LoadFromMemoryAsync(TakeStored(fileInfo, true), DecryptInPlace,
                                                                  read ? std::filesystem::path(fileInfo.fileLoadPath) : std::filesystem::path());
  return result;
}

std::vector<std::uint8_t> AssetDecrypt::ReadAsset(const assets::DecryptFileInfo& fileInfo, std::string_view location) {
  assets::CbcBundleCipher cipher;
  cipher.block = 8;
  cipher.iv.assign(GameTools::iv().begin(), GameTools::iv().end());
  cipher.decryptBlocks = [](std::span<const std::uint8_t> previous, std::span<std::uint8_t> blocks) {
    crypto::DesCbcDecryptBlocks(crypto::AsBytes(GameTools::key()), previous, blocks);
  };
  std::vector<std::uint8_t> stored;
  std::span<const std::uint8_t> file = fileInfo.fileData;
  if (file.empty()) {
    stored = TakeStored(fileInfo, false);
    file = stored;
  }
  auto asset = assets::ReadEncryptedAsset(file, cipher, location);
  if (!asset) throw std::runtime_error(fileInfo.fileLoadPath + ": " + asset.error());
  return std::move(*asset);
}

std::vector<std::uint8_t> AssetDecrypt::ReadFileData(const assets::DecryptFileInfo&) {
  throw std::logic_error("AssetDecrypt.ReadFileData is not implemented");
}

std::string AssetDecrypt::ReadFileText(const assets::DecryptFileInfo&) {
  throw std::logic_error("AssetDecrypt.ReadFileText is not implemented");
}
