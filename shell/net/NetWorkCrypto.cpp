// NetWork's message ciphers: the device DES key, its RSA wrapping, DES over the login records.
#include <stdexcept>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Engine.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameConfig.h"
#include "shell/net/NetWork.h"

namespace {

constexpr std::size_t kDesKeySize = 8;

// The text as ASCII bytes: each character (UTF-8 sequence) outside ASCII, and each byte that
// is not valid UTF-8, becomes one '?'.
std::string AsciiBytes(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ascii.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size() &&
           (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80)
      ++taken;
    ascii.push_back('?');
    i += taken;
  }
  return ascii;
}

crypto::ByteView Bytes(const std::string& text) { return crypto::AsBytes(text); }

std::string DesEncryptBytes(crypto::ByteView content, const std::string& key) {
  const std::string keyBytes = AsciiBytes(key);
  const std::string ivBytes = AsciiBytes(DeploymentSettings::Current().desIv);
  return crypto::Base64Encode(crypto::DesCbcEncrypt(Bytes(keyBytes), Bytes(ivBytes), content));
}

}  // namespace

std::string NetWork::GenerateDesKey() {
  return GenerateDesKey(engine::Engine::Instance().GetDevice().deviceId);
}

std::string NetWork::GenerateDesKey(std::string_view deviceUniqueIdentifier) {
  const std::string identifier = AsciiBytes(deviceUniqueIdentifier);
  // The cyclic fill needs at least one byte; an empty identifier gives no key rather than an
  // arbitrary one that every such device would share.
  if (identifier.empty())
    throw std::invalid_argument("GenerateDesKey: the device identifier is empty, no DES key can be derived");
  std::string key(kDesKeySize, '\0');
  for (std::size_t i = 0; i < kDesKeySize; ++i) key[i] = identifier[i % identifier.size()];
  GameConfig::self().DesKey = key;
  return key;
}

std::string NetWork::RSAEncrypt() {
  // A key text that cannot be read fails the operation for its caller, as every cipher failure does.
  auto publicKey = crypto::RsaPublicKey::FromXml(GameConfig::self().RsaKey);
  if (!publicKey) throw crypto::Error(publicKey.error());
  const std::string desKey = GenerateDesKey();
  return crypto::Base64Encode(publicKey->EncryptPkcs1v15(Bytes(desKey)));
}

std::string NetWork::DesEncrypt(const std::string& content, const std::string& key) {
  return DesEncryptBytes(Bytes(content), key);
}

std::string NetWork::DesEncrypt(std::span<const std::uint8_t> content, const std::string& key) {
  return DesEncryptBytes(content, key);
}

std::vector<std::uint8_t> NetWork::DesDecrypt(const std::string& str, const std::string& key) {
  const std::string keyBytes = AsciiBytes(key);
  const std::string ivBytes = AsciiBytes(DeploymentSettings::Current().desIv);
  return crypto::DesCbcDecrypt(Bytes(keyBytes), Bytes(ivBytes), crypto::Base64Decode(str));
}
