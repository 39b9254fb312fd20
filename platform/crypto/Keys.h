// crypto keys: RSA public keys in the RSAKeyValue text form with PKCS #1 v1.5 encryption, RSA
// private keys for the development services and tests, and Ed25519 signing keys.
//
// A key object owns an OpenSSL key (shared, reference-counted, never modified after it is made),
// so copies are cheap and a key may be used from several threads at once. Every operation builds
// its own OpenSSL context and releases it on every path. Key texts that come from outside (the
// RSAKeyValue form, PEM) are read into a core::Result whose error says what is wrong with the
// text; the operations on keys throw crypto::Error when OpenSSL fails or a message does not fit.
//
// Not for key storage: nothing here writes a private key anywhere but into the text it returns.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/crypto/Crypto.h"

namespace crypto {

namespace detail {
struct KeyHandle;  // the shared OpenSSL key
}

// [SECTION] RSA

// An RSA public key.
class RsaPublicKey {
 public:
  // Reads the RSAKeyValue text form:
  //   <RSAKeyValue><Modulus>BASE64</Modulus><Exponent>BASE64</Exponent></RSAKeyValue>
  // with the modulus and exponent as Base64 of big-endian unsigned integers, in either order.
  // White space is allowed around the elements and inside the Base64 text. Anything else (other
  // elements such as private parts, attributes, declarations, comments, a zero or missing
  // number, text that is not Base64) is refused with an error.
  static core::Result<RsaPublicKey> FromXml(std::string_view text);
  // A key from its big-endian modulus and exponent; both must be non-zero.
  static RsaPublicKey FromComponents(ByteView modulus, ByteView exponent);

  // The key in the RSAKeyValue form, without white space.
  std::string ToXml() const;
  // The big-endian modulus and exponent, without leading zero bytes.
  Bytes Modulus() const;
  Bytes Exponent() const;
  // The modulus length in bytes, which is the length of every ciphertext.
  std::size_t Size() const;

  // RSAES-PKCS1-v1_5 encryption (random padding, so each call differs). The plaintext may hold
  // at most Size() - 11 bytes.
  Bytes EncryptPkcs1v15(ByteView plain) const;

 private:
  explicit RsaPublicKey(std::shared_ptr<detail::KeyHandle> key) : _key(std::move(key)) {}
  std::shared_ptr<detail::KeyHandle> _key;
  friend class RsaPrivateKey;
};

// An RSA private key (for the development services and tests).
class RsaPrivateKey {
 public:
  // A new key with a modulus of `bits` bits and exponent 65537.
  static RsaPrivateKey Generate(unsigned bits);
  // Reads a PEM private key (PKCS #1 "RSA PRIVATE KEY" or PKCS #8 "PRIVATE KEY", unencrypted).
  static core::Result<RsaPrivateKey> FromPem(std::string_view pem);

  // The key as unencrypted PKCS #8 PEM text.
  std::string ToPem() const;
  // The matching public key.
  RsaPublicKey PublicKey() const;
  // RSAES-PKCS1-v1_5 decryption; a ciphertext of the wrong length or with bad padding throws.
  Bytes DecryptPkcs1v15(ByteView cipher) const;

 private:
  explicit RsaPrivateKey(std::shared_ptr<detail::KeyHandle> key) : _key(std::move(key)) {}
  std::shared_ptr<detail::KeyHandle> _key;
};

// [SECTION] Ed25519

// An Ed25519 public key (32 raw bytes).
class Ed25519PublicKey {
 public:
  // A key from its 32 raw bytes.
  static Ed25519PublicKey FromRaw(ByteView raw);
  // The 32 raw bytes.
  Bytes Raw() const;
  // Whether `signature` is a valid signature of `message` under this key. A signature of the
  // wrong length is simply not valid.
  bool Verify(ByteView message, ByteView signature) const;

 private:
  explicit Ed25519PublicKey(std::shared_ptr<detail::KeyHandle> key) : _key(std::move(key)) {}
  std::shared_ptr<detail::KeyHandle> _key;
  friend class Ed25519PrivateKey;
};

// An Ed25519 private key (its 32-byte seed).
class Ed25519PrivateKey {
 public:
  // A new random key.
  static Ed25519PrivateKey Generate();
  // A key from its 32-byte seed.
  static Ed25519PrivateKey FromSeed(ByteView seed);
  // The 32-byte seed.
  Bytes Seed() const;
  // The matching public key.
  Ed25519PublicKey PublicKey() const;
  // The 64-byte signature of `message`.
  Bytes Sign(ByteView message) const;

 private:
  explicit Ed25519PrivateKey(std::shared_ptr<detail::KeyHandle> key) : _key(std::move(key)) {}
  std::shared_ptr<detail::KeyHandle> _key;
};

}  // namespace crypto
