// NetWork: the launcher's network component and its message ciphers.
//
// This part holds the static cipher operations of the login exchange: the per-device DES key,
// the RSA wrapping of that key for the login service, and DES encryption of the login and
// account-switch records (and decryption for the game code). Each call builds and releases its
// own cipher objects; the only state they touch is GameConfig.DesKey, which GenerateDesKey (also
// through RSAEncrypt) writes. Failures (no device identifier, a missing or malformed RSA key
// text, a DES key that is not 8 ASCII characters, text that is not Base64, wrong padding) throw
// and reach the caller: crypto::Error from the ciphers, std::invalid_argument for an empty
// device identifier. The request routines of the component join this class.
//
// Main thread only. Not for the AES token cipher (GameTools::AesEncryptor_Base64) nor the bundle
// cipher (GameTools::AssetBundleEncrypt and AssetBundleDecrypt).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class NetWork {
 public:
  // [SECTION] Message ciphers

  // The DES key of this device: the device identifier's first 8 characters as ASCII (a
  // character outside ASCII becomes '?'), repeated from the start when the identifier is
  // shorter. Stores it in GameConfig.DesKey and returns it. An empty identifier throws
  // std::invalid_argument and leaves GameConfig.DesKey as it was.
  static std::string GenerateDesKey();
  // The same rule for a given identifier (GenerateDesKey passes the engine's device identifier).
  static std::string GenerateDesKey(std::string_view deviceUniqueIdentifier);
  // Base64 of the RSAES-PKCS1-v1_5 encryption of a fresh GenerateDesKey() under the public key
  // in GameConfig.RsaKey (the RSAKeyValue text); as long as the key's modulus.
  static std::string RSAEncrypt();
  // Base64 of single DES-CBC with PKCS #7 of the UTF-8 text, under `key` (8 ASCII characters)
  // and the deployment's DES IV text.
  static std::string DesEncrypt(const std::string& content, const std::string& key);
  // The same for bytes.
  static std::string DesEncrypt(std::span<const std::uint8_t> content, const std::string& key);
  // The plaintext bytes of a Base64 DES ciphertext made as DesEncrypt makes it.
  static std::vector<std::uint8_t> DesDecrypt(const std::string& str, const std::string& key);
};
