#include "shell/patch/AssetDecrypt.h"

#include <stdexcept>

#include "shell/common/GameTools.h"

namespace {

// The plain bundle bytes of an encrypted file: the bytes the package read and checked, or the
// file read here when it gave none; a read or cipher failure raises.
std::vector<std::uint8_t> DecryptFile(const assets::DecryptFileInfo& fileInfo) {
  if (!fileInfo.fileData.empty()) return GameTools::AssetBundleDecrypt(fileInfo.fileData);
  auto encrypted = assets::ReadWholeFile(fileInfo.fileLoadPath);
  if (!encrypted) throw std::runtime_error(encrypted.error());
  return GameTools::AssetBundleDecrypt(*encrypted);
}

}  // namespace

assets::DecryptResult AssetDecrypt::LoadAssetBundle(const assets::DecryptFileInfo& fileInfo) {
  assets::DecryptResult result;
  auto opened = assets::AssetBundle::LoadFromMemory(DecryptFile(fileInfo));
  if (opened) result.result = std::move(*opened);
  return result;
}

assets::DecryptResult AssetDecrypt::LoadAssetBundleAsync(const assets::DecryptFileInfo& fileInfo) {
  assets::DecryptResult result;
  result.createRequest = assets::AssetBundle::LoadFromMemoryAsync(DecryptFile(fileInfo));
  return result;
}

std::vector<std::uint8_t> AssetDecrypt::ReadFileData(const assets::DecryptFileInfo&) {
  throw std::logic_error("AssetDecrypt.ReadFileData is not implemented");
}

std::string AssetDecrypt::ReadFileText(const assets::DecryptFileInfo&) {
  throw std::logic_error("AssetDecrypt.ReadFileText is not implemented");
}
