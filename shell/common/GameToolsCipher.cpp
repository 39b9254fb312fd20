// GameTools' ciphers: the AES token and record cipher, and the content bundles' DES cipher.
#include "platform/crypto/Crypto.h"
#include "shell/common/GameTools.h"

std::string GameTools::AesEncryptor_Base64(const std::string& EncryptStr, const std::string& Key,
                                           const std::string& Iv) {
  // Key and IV come from the caller here, unlike the bundle cipher below.
  return crypto::Base64Encode(
      crypto::AesCbcEncrypt(crypto::AsBytes(Key), crypto::AsBytes(Iv), crypto::AsBytes(EncryptStr)));
}

std::vector<std::uint8_t> GameTools::AssetBundleEncrypt(std::span<const std::uint8_t> context) {
  // Inside this class key() and iv() are the bundle texts, not GameConfig's login pair of the same
  // names.
  return crypto::DesCbcEncrypt(crypto::AsBytes(key()), crypto::AsBytes(iv()), context);
}

std::vector<std::uint8_t> GameTools::AssetBundleDecrypt(std::span<const std::uint8_t> context) {
  // A bundle encrypted under other deployment values does not come back intact.
  return crypto::DesCbcDecrypt(crypto::AsBytes(key()), crypto::AsBytes(iv()), context);
}
