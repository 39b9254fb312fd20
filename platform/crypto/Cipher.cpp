// AES-CBC and DES-CBC over EVP, whole messages, PKCS #7 padding; DES-CBC also in place, in
// pieces at once, and in part, there by the sliced decryption (DesSlices.h) for runs long enough
// for it to pay.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/DesSlices.h"
#include "platform/crypto/OpenSsl.h"

namespace crypto {
namespace {

enum class Direction { Encrypt, Decrypt };

// EVP takes lengths as int; longer inputs go through in pieces of this size (a whole number of
// blocks for every cipher here).
constexpr std::size_t kPiece = std::size_t{1} << 30;

const char* const kNoPadding = " decryption found no valid padding (wrong key, or not this cipher's output)";

detail::Cipher Fetch(const char* name) {
  detail::Cipher cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  if (!cipher) detail::Fail(std::string("cipher ") + name + " is not available");
  return cipher;
}

// Refuses a key, an IV or an input of a size the cipher cannot take.
void CheckSizes(const char* name, const EVP_CIPHER* cipher, ByteView key, ByteView iv, std::size_t input,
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
  if (direction == Direction::Decrypt && (input == 0 || input % block != 0))
    throw Error(std::string(name) + " ciphertext of " + std::to_string(input) +
                " bytes is not a whole number of " + std::to_string(block) + "-byte blocks");
}

Bytes Run(const char* name, const EVP_CIPHER* cipher, ByteView key, ByteView iv, ByteView input,
          Direction direction) {
  CheckSizes(name, cipher, key, iv, input.size(), direction);
  const auto block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));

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
    fail(std::string(name) + (direction == Direction::Decrypt ? kNoPadding : " failed to finish"));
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

constexpr std::size_t kDesBlock = 8;
// The bytes of one piece of an in-place decryption lie between these: at least 8 KiB, so that a
// piece's own set-up (a context, a hand-over to a thread: microseconds) is lost in its work
// (OpenSSL's DES runs at tens of MB/s: 8 KiB is over a hundred microseconds; the sliced one, at
// 0.4 to 2 GB/s, still takes a few microseconds for it), at most 1 MiB; in between, the input
// is cut in about kInPlaceTargetPieces pieces, so that a small bundle (a few hundred KiB of game
// code, decrypted while the player waits) is spread over the threads as well as a large one.
constexpr std::size_t kInPlaceSmallestPiece = std::size_t{8} << 10;
constexpr std::size_t kInPlaceLargestPiece = std::size_t{1} << 20;
constexpr std::size_t kInPlaceTargetPieces = 32;

// The piece size for decrypting `size` bytes in place: whole blocks, within the bounds above.
std::size_t InPlacePiece(std::size_t size) {
  const std::size_t even = (size / kInPlaceTargetPieces + kDesBlock - 1) / kDesBlock * kDesBlock;
  return std::clamp(even, kInPlaceSmallestPiece, kInPlaceLargestPiece);
}

// Decrypts whole blocks in place through OpenSSL, no padding, chained from the ciphertext block
// `previous`; false when OpenSSL fails (its reasons are dropped: this may run on another thread,
// whose queue nobody reads).
bool DecryptBlocksOpenSsl(const EVP_CIPHER* cipher, ByteView key, const std::uint8_t* previous, std::uint8_t* data,
                          std::size_t length) noexcept {
  detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
  bool ok = ctx && EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), previous, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  // Without padding the context holds back no block, so in and out may be the same bytes.
  for (std::size_t offset = 0; ok && offset < length; offset += kPiece) {
    int written = 0;
    const std::size_t piece = std::min(kPiece, length - offset);
    ok = EVP_DecryptUpdate(ctx.get(), data + offset, &written, data + offset, static_cast<int>(piece)) == 1 &&
         static_cast<std::size_t>(written) == piece;
  }
  if (!ok) ERR_clear_error();
  return ok;
}

// Below this many bytes a run of blocks goes through OpenSSL: the sliced decryption works a
// batch of hundreds of blocks at a time, which a few blocks (a bundle's last block, its table)
// would not fill.
constexpr std::size_t kSlicedSmallest = 512;

// How the blocks of one call are decrypted: OpenSSL's DES-CBC, or the sliced decryption with the
// key's round keys, made once per call and shared by its pieces. The key's size is checked.
struct BlockDecryption {
  BlockDecryption(detail::Cipher openSsl, ByteView key, std::size_t length)
      : cipher(std::move(openSsl)),
        key(key),
        sliced(length >= kSlicedSmallest ? detail::des::SlicedDecryption() : nullptr) {
    if (sliced) roundKeys = detail::des::ScheduleKeys(key.data());
  }
  ~BlockDecryption() {
    if (roundKeys) OPENSSL_cleanse(&*roundKeys, sizeof(*roundKeys));
  }
  BlockDecryption(const BlockDecryption&) = delete;
  BlockDecryption& operator=(const BlockDecryption&) = delete;

  // Decrypts `length` bytes of whole blocks in place, chained from `previous`; false when
  // OpenSSL fails.
  bool operator()(const std::uint8_t* previous, std::uint8_t* data, std::size_t length) const noexcept {
    if (!sliced || length < kSlicedSmallest) return DecryptBlocksOpenSsl(cipher.get(), key, previous, data, length);
    sliced(*roundKeys, previous, data, length / kDesBlock);
    return true;
  }

  detail::Cipher cipher;
  ByteView key;
  detail::des::CbcDecryption sliced;
  std::optional<detail::des::RoundKeys> roundKeys;
};

// The length of the plaintext in PKCS #7 padded `data`; no value when its padding is not valid.
std::optional<std::size_t> UnpaddedLength(std::span<const std::uint8_t> data) {
  const std::uint8_t pad = data.back();
  if (pad == 0 || pad > kDesBlock) return std::nullopt;
  for (std::size_t i = data.size() - pad; i < data.size(); ++i)
    if (data[i] != pad) return std::nullopt;
  return data.size() - pad;
}

}  // namespace

std::size_t DesCbcDecryptInPlace(ByteView key, ByteView iv, std::span<std::uint8_t> data,
                                 const ParallelRun& parallel) {
  detail::RequireLegacyProvider();
  detail::Cipher cipher = Fetch("DES-CBC");
  CheckSizes("DES-CBC", cipher.get(), key, iv, data.size(), Direction::Decrypt);
  const BlockDecryption decrypt(std::move(cipher), key, data.size());
  // Each piece chains from the ciphertext block before it, so those are kept before any piece
  // overwrites its blocks.
  const std::size_t piece = InPlacePiece(data.size());
  const std::size_t pieces = (data.size() + piece - 1) / piece;
  std::vector<std::array<std::uint8_t, kDesBlock>> previous(pieces);
  for (std::size_t k = 0; k < pieces; ++k)
    std::memcpy(previous[k].data(), k == 0 ? iv.data() : data.data() + k * piece - kDesBlock, kDesBlock);
  std::atomic<bool> failed{false};
  const std::function<void(std::size_t)> task = [&](std::size_t k) {
    const std::size_t offset = k * piece;
    if (!decrypt(previous[k].data(), data.data() + offset, std::min(piece, data.size() - offset)))
      failed = true;
  };
  if (parallel && pieces > 1)
    parallel(pieces, task);
  else
    for (std::size_t k = 0; k < pieces; ++k) task(k);
  const auto length = failed ? std::nullopt : UnpaddedLength(data);
  if (!length) {
    OPENSSL_cleanse(data.data(), data.size());
    detail::Fail(failed ? "DES-CBC failed" : std::string("DES-CBC") + kNoPadding);
  }
  std::memset(data.data() + *length, 0, data.size() - *length);
  return *length;
}

void DesCbcDecryptBlocks(ByteView key, ByteView previous, std::span<std::uint8_t> blocks) {
  detail::RequireLegacyProvider();
  detail::Cipher cipher = Fetch("DES-CBC");
  CheckSizes("DES-CBC", cipher.get(), key, previous, blocks.empty() ? kDesBlock : blocks.size(),
             Direction::Decrypt);
  if (blocks.empty()) return;
  const BlockDecryption decrypt(std::move(cipher), key, blocks.size());
  if (!decrypt(previous.data(), blocks.data(), blocks.size()))
    detail::Fail("DES-CBC failed");
}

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
