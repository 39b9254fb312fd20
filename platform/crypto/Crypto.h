// crypto: thin wrappers over OpenSSL 3's EVP interface for whole messages.
//
// Index: [SECTION] Bytes and errors, [SECTION] Base64 and hex, [SECTION] SHA-256,
// [SECTION] Block ciphers (AES-CBC, DES-CBC). RSA and Ed25519 keys are in platform/crypto/Keys.h.
//
// Every operation builds its own OpenSSL objects and releases them on every path, including
// errors. A failure (a key or IV size the cipher refuses, wrong padding, a ciphertext that is
// not whole blocks, text that is not Base64, a provider that cannot be loaded) throws
// crypto::Error and yields no partial output. Safe to call from any thread: calls share nothing
// but OpenSSL's own thread-safe algorithm tables.
//
// Not for streaming large files through a cipher (messages and bundles are whole in memory),
// and not a place for cipher rules of the system (key derivation, which IV): those belong to
// the callers. Large DES-CBC ciphertexts can be decrypted in place and in pieces at once on the
// caller's threads (DesCbcDecryptInPlace), or in part (DesCbcDecryptBlocks); those two decrypt
// runs of 512 bytes and more with a sliced decryption of our own where the processor has one
// (DesSlices.h: many blocks at once, byte for byte OpenSSL's result), and through OpenSSL
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

// [SECTION] Bytes and errors

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A cryptographic operation that failed; the message says which and why (with OpenSSL's reason
// where it gave one), never the key or the data.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a text, as they are (UTF-8 stays UTF-8).
inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
// A text holding the given bytes unchanged.
inline std::string ToText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// [SECTION] Base64 and hex

// Standard Base64 (alphabet with + and /, padded with =), no line breaks.
std::string Base64Encode(ByteView data);
// Strict decoding of standard Base64: a multiple of 4 characters from the alphabet, padding only
// at the end; white space, line breaks and missing padding are refused. The empty text gives no
// bytes. Throws crypto::Error.
Bytes Base64Decode(std::string_view text);
// Lower-case hexadecimal, two digits per byte.
std::string HexEncode(ByteView data);

// [SECTION] SHA-256

// The SHA-256 digest (32 bytes) of `data`.
Bytes Sha256Digest(ByteView data);

// An incremental SHA-256, for data that arrives in pieces (a file read in chunks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds the next piece of data.
  void Update(ByteView data);
  // The digest of everything added (32 bytes); the hasher then starts over.
  Bytes Finish();

 private:
  struct State;
  std::unique_ptr<State> _state;
};

// [SECTION] Block ciphers

// AES in CBC mode with PKCS #7 padding. The key size picks the variant: 16, 24 or 32 bytes for
// AES-128, -192 or -256; the IV is 16 bytes. Encryption always adds padding (1 to 16 bytes).
Bytes AesCbcEncrypt(ByteView key, ByteView iv, ByteView plain);
// Decrypts and removes the padding; refuses a ciphertext that is empty or not whole 16-byte
// blocks, and padding that is not valid.
Bytes AesCbcDecrypt(ByteView key, ByteView iv, ByteView cipher);

// Single DES in CBC mode with PKCS #7 padding: an 8-byte key (parity bits ignored) and an 8-byte
// IV. Needs OpenSSL's "legacy" provider, loaded on first use; when it cannot be loaded the
// error names it.
Bytes DesCbcEncrypt(ByteView key, ByteView iv, ByteView plain);
// Decrypts and removes the padding; refuses a ciphertext that is empty or not whole 8-byte
// blocks, and padding that is not valid.
Bytes DesCbcDecrypt(ByteView key, ByteView iv, ByteView cipher);

// Runs task(0) ... task(count - 1), possibly several at once on other threads, and returns when
// every one has finished. The tasks do not throw. An empty runner means one after the other on
// the calling thread.
using ParallelRun = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// DesCbcDecrypt without a second buffer: decrypts `data` where it is, checks and removes the
// padding, and returns the plaintext's length (the first bytes of `data`; the rest is zeroed).
// CBC decryption of a block needs only that ciphertext block and the one before it, so the
// blocks are cut into pieces whose preceding ciphertext blocks are kept before any is
// overwritten, and the pieces go through `parallel` at once. The result is byte for byte
// DesCbcDecrypt's. Refuses what DesCbcDecrypt refuses, with the same errors; on an error `data`
// is wiped (no plaintext stays behind) and crypto::Error is thrown.
std::size_t DesCbcDecryptInPlace(ByteView key, ByteView iv, std::span<std::uint8_t> data,
                                 const ParallelRun& parallel = {});
// Decrypts whole 8-byte blocks of a DES-CBC stream in place, without padding: `previous` is the
// ciphertext block just before them (the stream's IV for its first block). For reading part of
// a stream without decrypting the rest; refuses a range that is not whole blocks (it may be
// empty), and a key or `previous` of the wrong size.
void DesCbcDecryptBlocks(ByteView key, ByteView previous, std::span<std::uint8_t> blocks);

}  // namespace crypto
