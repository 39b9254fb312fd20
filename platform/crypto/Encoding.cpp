// Base64 and hex text, SHA-256 digests.
#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/OpenSsl.h"

namespace crypto {
namespace {

// Base64 goes through EVP in pieces whose size keeps lengths within int and whole groups.
constexpr std::size_t kPlainPiece = 3u << 20;   // bytes, a multiple of 3
// A full plain piece encodes to exactly one full text piece: 3,145,728 bytes become 4,194,304
// characters. Since a plain piece is a multiple of 3, padding can appear only after the last one.
constexpr std::size_t kTextPiece = 4u << 20;    // characters, a multiple of 4

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string Base64Encode(ByteView data) {
  // One more character for the zero that EVP writes after each piece; the next piece, or the
  // final resize, removes it.
  std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
  std::size_t written = 0;
  // Four bytes reserve (4 + 2) / 3 * 4 + 1 = 9 characters, of which 8 are written and kept. Empty
  // data skips the loop and ends as an empty text.
  for (std::size_t offset = 0; offset < data.size(); offset += kPlainPiece) {
    const std::size_t piece = std::min(kPlainPiece, data.size() - offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                        data.data() + offset, static_cast<int>(piece)));
  }
  text.resize(written);
  return text;
}

Bytes Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    throw Error("Base64 text of " + std::to_string(text.size()) +
                " characters is not a whole number of 4-character groups");
  // Padding is read from the last two characters only: "QQ==" gives 2, "QUI=" gives 1. The loop
  // then holds everything before it to the alphabet, which refuses a third "=" or one in the
  // middle, and also white space, which EVP_DecodeBlock would trim at the ends of a piece.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i)
    if (!IsBase64Char(text[i]))
      throw Error("text is not Base64: character " + std::to_string(i) +
                  " is outside the alphabet");

  // Sized as if there were no padding: "QQ==" fills 3 bytes here, and the last resize keeps 3 - 2
  // = 1.
  Bytes bytes(text.size() / 4 * 3);
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += kTextPiece) {
    const std::size_t piece = std::min(kTextPiece, text.size() - offset);
    const int length =
        EVP_DecodeBlock(bytes.data() + written,
                        reinterpret_cast<const unsigned char*>(text.data() + offset),
                        static_cast<int>(piece));
    if (length < 0) detail::Fail("text is not Base64");
    written += static_cast<std::size_t>(length);
  }
  // EVP_DecodeBlock counts the padding's positions as zero bytes.
  bytes.resize(written - padding);
  return bytes;
}

std::string HexEncode(ByteView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(data.size() * 2);
  for (const std::uint8_t byte : data) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

Bytes Sha256Digest(ByteView data) {
  Sha256 hasher;
  hasher.Update(data);
  return hasher.Finish();
}

// The fetched algorithm is kept beside the context because Finish needs it again to restart.
struct Sha256::State {
  detail::Md md;
  detail::MdCtx ctx;
};

Sha256::Sha256() : _state(std::make_unique<State>()) {
  _state->md.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!_state->md) detail::Fail("SHA-256 is not available");
  _state->ctx.reset(EVP_MD_CTX_new());
  if (!_state->ctx || EVP_DigestInit_ex2(_state->ctx.get(), _state->md.get(), nullptr) != 1)
    detail::Fail("SHA-256 could not start");
}

// Defaulted here, where State is complete, because unique_ptr must see the whole type to delete
// it. A moved-from hasher has no State, so it may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(ByteView data) {
  if (EVP_DigestUpdate(_state->ctx.get(), data.data(), data.size()) != 1)
    detail::Fail("SHA-256 update failed");
}

Bytes Sha256::Finish() {
  Bytes digest(32);
  unsigned int length = 0;
  // The digest is taken before the same context is restarted. A failed restart throws too, so a
  // digest is returned only when the hasher is ready for new data.
  if (EVP_DigestFinal_ex(_state->ctx.get(), digest.data(), &length) != 1 || length != 32 ||
      EVP_DigestInit_ex2(_state->ctx.get(), _state->md.get(), nullptr) != 1)
    detail::Fail("SHA-256 could not finish");
  return digest;
}

}  // namespace crypto
