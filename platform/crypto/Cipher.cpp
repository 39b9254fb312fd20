// AES-CBC and DES-CBC over EVP, whole messages, PKCS #7 padding.
#include <algorithm>
#include <climits>

#include <openssl/crypto.h>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/OpenSsl.h"

namespace crypto {
namespace {

enum class Direction { Encrypt, Decrypt };

// EVP takes lengths as int; longer inputs go through in pieces of this size (a whole number of
// blocks for every cipher here).
constexpr std::size_t kPiece = std::size_t{1} << 30;

detail::Cipher Fetch(const char* name) {
  detail::Cipher cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  if (!cipher) detail::Fail(std::string("cipher ") + name + " is not available");
  return cipher;
}

Bytes Run(const char* name, const EVP_CIPHER* cipher, ByteView key, ByteView iv, ByteView input,
          Direction direction) {
  const auto keyLength = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
  const auto ivLength = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
  const auto block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  if (key.size() != keyLength)
    throw Error(std::string(name) + " needs a key of " + std::to_string(keyLength) + " bytes, not " +
                std::to_string(key.size()) + " bytes");
  if (iv.size() != ivLength)
    throw Error(std::string(name) + " needs an IV of " + std::to_string(ivLength) + " bytes, not " +
                std::to_string(iv.size()) + " bytes");
  if (direction == Direction::Decrypt && (input.empty() || input.size() % block != 0))
    throw Error(std::string(name) + " ciphertext of " + std::to_string(input.size()) +
                " bytes is not a whole number of " + std::to_string(block) + "-byte blocks");

  detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) detail::Fail("out of memory for a cipher context");
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv.data(),
                         direction == Direction::Encrypt ? 1 : 0, nullptr) != 1)
    detail::Fail(std::string(name) + " refused its key or IV");

  Bytes output(input.size() + block);
  std::size_t written = 0;
  // Plaintext that was already decrypted is wiped before an error leaves, so a failure hands
  // out nothing, not even in freed memory.
  auto fail = [&](const std::string& what) {
    OPENSSL_cleanse(output.data(), output.size());
    detail::Fail(what);
  };
  for (std::size_t offset = 0; offset < input.size(); offset += kPiece) {
    const std::size_t piece = std::min(kPiece, input.size() - offset);
    int length = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data() + written, &length, input.data() + offset,
                         static_cast<int>(piece)) != 1)
      fail(std::string(name) + " failed");
    written += static_cast<std::size_t>(length);
  }
  int length = 0;
  if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &length) != 1)
    fail(std::string(name) + (direction == Direction::Decrypt
                                  ? " decryption found no valid padding (wrong key, or not "
                                    "this cipher's output)"
                                  : " failed to finish"));
  written += static_cast<std::size_t>(length);
  output.resize(written);
  return output;
}

Bytes Aes(ByteView key, ByteView iv, ByteView input, Direction direction) {
  const char* name = key.size() == 16   ? "AES-128-CBC"
                     : key.size() == 24 ? "AES-192-CBC"
                     : key.size() == 32 ? "AES-256-CBC"
                                        : nullptr;
  if (name == nullptr)
    throw Error("AES needs a key of 16, 24 or 32 bytes, not " + std::to_string(key.size()) +
                " bytes");
  const detail::Cipher cipher = Fetch(name);
  return Run(name, cipher.get(), key, iv, input, direction);
}

Bytes Des(ByteView key, ByteView iv, ByteView input, Direction direction) {
  detail::RequireLegacyProvider();
  const detail::Cipher cipher = Fetch("DES-CBC");
  return Run("DES-CBC", cipher.get(), key, iv, input, direction);
}

}  // namespace

Bytes AesCbcEncrypt(ByteView key, ByteView iv, ByteView plain) {
  return Aes(key, iv, plain, Direction::Encrypt);
}

Bytes AesCbcDecrypt(ByteView key, ByteView iv, ByteView cipher) {
  return Aes(key, iv, cipher, Direction::Decrypt);
}

Bytes DesCbcEncrypt(ByteView key, ByteView iv, ByteView plain) {
  return Des(key, iv, plain, Direction::Encrypt);
}

Bytes DesCbcDecrypt(ByteView key, ByteView iv, ByteView cipher) {
  return Des(key, iv, cipher, Direction::Decrypt);
}

}  // namespace crypto
