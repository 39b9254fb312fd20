#include "shell/patch/AssetDecrypt.h"

#include <stdexcept>

#include "shell/common/GameTools.h"

namespace {

// The plain bundle bytes of an encrypted file; a read or cipher failure raises.
std::vector<std::uint8_t> DecryptFile(const assets::DecryptFileInfo& fileInfo) {
  std::string error;
  auto encrypted = assets::ReadWholeFile(fileInfo.fileLoadPath, &error);
  if (!encrypted) throw std::runtime_error(error);
  return GameTools::AssetBundleDecrypt(*encrypted);
}

}  // namespace

assets::DecryptResult AssetDecrypt::LoadAssetBundle(const assets::DecryptFileInfo& fileInfo) {
  assets::DecryptResult result;
  result.result = assets::AssetBundle::LoadFromMemory(DecryptFile(fileInfo));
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
