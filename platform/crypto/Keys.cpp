// RSA keys (RSAKeyValue text, PKCS #1 v1.5 encryption and decryption, PEM) and Ed25519 keys.
#include "platform/crypto/Keys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "platform/core/Try.h"
#include "platform/crypto/OpenSsl.h"

namespace crypto {
namespace {

// EncryptPkcs1v15 subtracts this from the modulus size to get its limit: a 2048-bit key has 256
// bytes and so takes at most 256 - 11 = 245 bytes of plaintext.
constexpr std::size_t kPkcs1Overhead = 11;  // bytes of PKCS #1 v1.5 padding at the least
// Serves for the raw public key and for the private seed, which are both 32 bytes long.
constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;

// A non-null pointer for OpenSSL calls that dislike null even at length zero.
const std::uint8_t* DataOrEmpty(ByteView bytes) {
  // Static, so the pointer is still good after the return. Callers pass the real size along with
  // it, which is zero here, so the byte only lends its address.
  static const std::uint8_t kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

// Copies nothing: the result is a narrower view of the caller's bytes. 00 00 01 00 01 becomes 01
// 00 01, with inner zeros kept, and a number made only of zeros becomes empty, which is how the
// callers recognise zero.
ByteView WithoutLeadingZeros(ByteView bytes) {
  while (!bytes.empty() && bytes.front() == 0) bytes = bytes.subspan(1);
  return bytes;
}

// [SECTION] The RSAKeyValue reader

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A strict reader of exactly one form: an RSAKeyValue element holding one Modulus and one
// Exponent element (either order) of Base64 text, white space allowed between elements and
// inside the Base64. No attributes, declarations, comments, entities or other elements.
class RsaKeyValueReader {
 public:
  // Holds a view, not a copy, so the text must outlive the reader.
  explicit RsaKeyValueReader(std::string_view text) : _rest(text) {}

  // The outputs are filled as their elements are met, so after a refusal one of them may already
  // hold a number; use them only on success. The loop cannot run forever: each pass consumes a tag
  // or returns, and at the end of the text no tag matches, so the last branch refuses.
  core::Result<void> Read(Bytes& modulus, Bytes& exponent) {
    SkipSpace();
    if (!Take("<RSAKeyValue>")) return Refuse("it does not start with <RSAKeyValue>");
    bool haveModulus = false;
    bool haveExponent = false;
    for (;;) {
      SkipSpace();
      if (Take("</RSAKeyValue>")) break;
      if (Take("<Modulus>")) {
        // Without this flag a second element would silently replace the first, and the key would
        // depend on which one a reader prefers.
        if (haveModulus) return Refuse("a second Modulus element");
        modulus = SHELL_TRY(ReadNumber("</Modulus>"));
        haveModulus = true;
      } else if (Take("<Exponent>")) {
        if (haveExponent) return Refuse("a second Exponent element");
        exponent = SHELL_TRY(ReadNumber("</Exponent>"));
        haveExponent = true;
      } else {
        return Refuse("an element other than Modulus and Exponent");
      }
    }
    SkipSpace();
    if (!_rest.empty()) return Refuse("text after the RSAKeyValue element");
    // The closing tag ends the loop whatever came before it, so an empty
    // <RSAKeyValue></RSAKeyValue> gets this far and is refused here.
    if (!haveModulus) return Refuse("no Modulus element");
    if (!haveExponent) return Refuse("no Exponent element");
    return {};
  }

 private:
  static core::Error Refuse(std::string_view what) {
    return core::Error("RSA key text is not in the RSAKeyValue form: " + std::string(what));
  }

  void SkipSpace() {
    while (!_rest.empty() && IsXmlSpace(_rest.front())) _rest.remove_prefix(1);
  }

  // Matches exactly, including case, and moves on only when it matches. A failed attempt leaves
  // the position alone, which lets Read try one tag after another at the same place.
  bool Take(std::string_view token) {
    if (!_rest.starts_with(token)) return false;
    _rest.remove_prefix(token.size());
    return true;
  }

  // The number is everything up to the next '<', which must begin the expected closing tag. For
  // "AQ AB</Exponent>" the space is dropped and "AQAB" decodes to 01 00 01, the exponent 65537.
  core::Result<Bytes> ReadNumber(std::string_view closing) {
    const std::size_t end = _rest.find('<');
    if (end == std::string_view::npos) return Refuse("an unclosed element");
    std::string base64;
    // Base64Decode refuses white space, so line breaks and indentation inside the number have to
    // go first.
    for (const char c : _rest.substr(0, end))
      if (!IsXmlSpace(c)) base64.push_back(c);
    _rest.remove_prefix(end);
    if (!Take(closing)) return Refuse("an element that is not closed where its number ends");
    // Base64Decode accepts the empty text and gives no bytes, so an empty element must be caught
    // before it.
    if (base64.empty()) return Refuse("an empty number");
    // The decoder reports bad text by throwing while this reader answers with a Result, so the
    // exception is turned into a refusal here.
    try {
      return Base64Decode(base64);
    } catch (const Error&) {
      return Refuse("a number that is not Base64");
    }
  }

  // The part of the text not read yet; it only ever shrinks from the front.
  std::string_view _rest;
};

// [SECTION] Key parameters

Bytes GetBigNumParam(const EVP_PKEY* key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which then belongs to this function; the
  // BigNum below takes it over.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) detail::Fail("RSA key has no such number");
  const detail::BigNum number(raw);
  // BN_num_bytes counts no leading zeros, so the result is the shortest big-endian form: 65537
  // gives three bytes. A modulus read from text with a leading zero byte therefore comes back one
  // byte shorter.
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), bytes.data());
  return bytes;
}

// The 32 raw bytes of an Ed25519 key's public half.
Bytes RawEd25519PublicKey(const EVP_PKEY* key) {
  Bytes raw(kEd25519KeySize);
  // Goes in as the room in the buffer and comes out as the number of bytes written.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1)
    detail::Fail("Ed25519 public key could not be read");
  return raw;
}

// Each operation gets a context of its own, so padding settings and progress are not kept in the
// key, which several objects may share.
detail::PKeyCtx ContextFor(EVP_PKEY* key) {
  detail::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) detail::Fail("out of memory for a key context");
  return ctx;
}

}  // namespace

// [SECTION] RsaPublicKey

core::Result<RsaPublicKey> RsaPublicKey::FromXml(std::string_view text) {
  Bytes modulus;
  Bytes exponent;
  SHELL_TRY(RsaKeyValueReader(text).Read(modulus, exponent));
  // FromComponents makes the same two checks but throws. Testing here first turns a zero number in
  // the text into a returned error, like other malformed text.
  if (WithoutLeadingZeros(modulus).empty()) return core::Error("RSA key has a zero modulus");
  if (WithoutLeadingZeros(exponent).empty()) return core::Error("RSA key has a zero exponent");
  return FromComponents(modulus, exponent);
}

// Takes both numbers as big-endian bytes. Leading zeros make no difference: 00 01 00 01 and 01 00
// 01 give the same exponent.
RsaPublicKey RsaPublicKey::FromComponents(ByteView modulus, ByteView exponent) {
  modulus = WithoutLeadingZeros(modulus);
  exponent = WithoutLeadingZeros(exponent);
  if (modulus.empty()) throw Error("RSA key has a zero modulus");
  if (exponent.empty()) throw Error("RSA key has a zero exponent");

  const detail::BigNum n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  const detail::BigNum e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
  const detail::ParamBuilder builder(OSSL_PARAM_BLD_new());
  // The builder keeps references to n and e rather than copies, so both must stay alive until
  // OSSL_PARAM_BLD_to_param below has run. The null tests come first so that no push sees a
  // missing object.
  if (!n || !e || !builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    detail::Fail("RSA key parameters could not be built");
  const detail::Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  const detail::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  // Null asks EVP_PKEY_fromdata to make a new key, whose ownership passes to the PKey at the
  // return.
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    detail::Fail("RSA public key could not be made");
  return RsaPublicKey(detail::Share(detail::PKey(raw)));
}

// Writes no white space, puts Modulus first and uses the shortest form of each number, so FromXml
// reads it back to the same key, though text that came from elsewhere need not be reproduced
// character for character.
std::string RsaPublicKey::ToXml() const {
  return "<RSAKeyValue><Modulus>" + Base64Encode(Modulus()) + "</Modulus><Exponent>" +
         Base64Encode(Exponent()) + "</Exponent></RSAKeyValue>";
}

Bytes RsaPublicKey::Modulus() const { return GetBigNumParam(_key->key.get(), OSSL_PKEY_PARAM_RSA_N); }

Bytes RsaPublicKey::Exponent() const {
  return GetBigNumParam(_key->key.get(), OSSL_PKEY_PARAM_RSA_E);
}

// The modulus length in whole bytes, which is also the length of a ciphertext: 256 for 2048 bits.
std::size_t RsaPublicKey::Size() const {
  return static_cast<std::size_t>(EVP_PKEY_get_size(_key->key.get()));
}

Bytes RsaPublicKey::EncryptPkcs1v15(ByteView plain) const {
  const std::size_t size = Size();
  // The first test guards the subtraction: sizes are unsigned, so a key under 11 bytes would wrap
  // to a huge limit.
  if (size < kPkcs1Overhead || plain.size() > size - kPkcs1Overhead)
    throw Error("RSA PKCS #1 v1.5 can encrypt at most " +
                std::to_string(size < kPkcs1Overhead ? 0 : size - kPkcs1Overhead) +
                " bytes with this key, not " + std::to_string(plain.size()));
  const detail::PKeyCtx ctx = ContextFor(_key->key.get());
  // The call with a null output only reports how much room is needed; the second call does the
  // encryption.
  std::size_t length = 0;
  if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, DataOrEmpty(plain), plain.size()) != 1)
    detail::Fail("RSA encryption could not start");
  Bytes cipher(length);
  if (EVP_PKEY_encrypt(ctx.get(), cipher.data(), &length, DataOrEmpty(plain), plain.size()) != 1)
    detail::Fail("RSA encryption failed");
  cipher.resize(length);
  return cipher;
}

// [SECTION] RsaPrivateKey

RsaPrivateKey RsaPrivateKey::Generate(unsigned bits) {
  // The cast matters: this function takes variable arguments and reads a size_t for RSA, and an
  // unsigned passed as it is would have the wrong width.
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  if (raw == nullptr) detail::Fail("RSA key of " + std::to_string(bits) + " bits could not be made");
  return RsaPrivateKey(detail::Share(detail::PKey(raw)));
}

core::Result<RsaPrivateKey> RsaPrivateKey::FromPem(std::string_view pem) {
  // The reader works directly on the caller's text without copying it; the explicit length means
  // no terminating zero is needed.
  const detail::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) detail::Fail("out of memory for a PEM reader");
  // No pass phrase: an encrypted key is refused rather than prompting on a terminal.
  auto noPassphrase = [](char*, int, int, void*) { return 0; };
  detail::PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return core::Error(detail::FailureText("text is not an unencrypted PEM private key"));
  // The PEM reader accepts private keys of other kinds too, such as Ed25519, so the type is
  // checked before the key is wrapped as RSA.
  if (EVP_PKEY_is_a(key.get(), "RSA") != 1) return core::Error("PEM private key is not an RSA key");
  return RsaPrivateKey(detail::Share(std::move(key)));
}

std::string RsaPrivateKey::ToPem() const {
  const detail::Bio bio(BIO_new(BIO_s_mem()));
  // The null cipher and pass phrase write the key unencrypted, the only form FromPem accepts. The
  // text is therefore as secret as the key.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key->key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1)
    detail::Fail("RSA private key could not be written");
  char* data = nullptr;
  // The data still belongs to the memory BIO, so it is copied into the string before the BIO is
  // released on return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Builds a new key from the two public numbers instead of sharing this one, so the result does not
// carry the private numbers.
RsaPublicKey RsaPrivateKey::PublicKey() const {
  return RsaPublicKey::FromComponents(GetBigNumParam(_key->key.get(), OSSL_PKEY_PARAM_RSA_N),
                                      GetBigNumParam(_key->key.get(), OSSL_PKEY_PARAM_RSA_E));
}

Bytes RsaPrivateKey::DecryptPkcs1v15(ByteView cipher) const {
  const auto size = static_cast<std::size_t>(EVP_PKEY_get_size(_key->key.get()));
  // The length must match exactly, so a ciphertext stored as a number without its leading zeros
  // has to be padded again by the caller: 255 bytes are refused for a 256-byte key.
  if (cipher.size() != size)
    throw Error("RSA ciphertext of " + std::to_string(cipher.size()) +
                " bytes does not match the key's " + std::to_string(size) + " bytes");
  const detail::PKeyCtx ctx = ContextFor(_key->key.get());
  std::size_t length = 0;
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, cipher.data(), cipher.size()) != 1)
    detail::Fail("RSA decryption could not start");
  // The size query gives an upper bound, not the message length. With a 2048-bit key, a 5-byte
  // message is decrypted into the larger buffer and then cut to the 5 bytes reported by the second
  // call.
  Bytes plain(length);
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, cipher.data(), cipher.size()) != 1) {
    // Clears whatever the failed call left in the buffer before the error is raised and the memory
    // is freed.
    OPENSSL_cleanse(plain.data(), plain.size());
    detail::Fail("RSA decryption found no valid PKCS #1 v1.5 padding");
  }
  plain.resize(length);
  return plain;
}

// [SECTION] Ed25519

Ed25519PublicKey Ed25519PublicKey::FromRaw(ByteView raw) {
  if (raw.size() != kEd25519KeySize)
    throw Error("Ed25519 public key must be 32 bytes, not " + std::to_string(raw.size()));
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key_ex(nullptr, "ED25519", nullptr, raw.data(), raw.size());
  if (key == nullptr) detail::Fail("Ed25519 public key could not be made");
  return Ed25519PublicKey(detail::Share(detail::PKey(key)));
}

Bytes Ed25519PublicKey::Raw() const { return RawEd25519PublicKey(_key->key.get()); }

bool Ed25519PublicKey::Verify(ByteView message, ByteView signature) const {
  // A signature of the wrong length is answered like any other bad one, with false; errors are
  // kept for a verification that cannot be started.
  if (signature.size() != kEd25519SignatureSize) return false;
  const detail::MdCtx ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing. It also needs the whole message at
  // once, hence the one-shot call below rather than updates in pieces.
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr,
                                      _key->key.get(), nullptr) != 1)
    detail::Fail("Ed25519 verification could not start");
  // Only 1 means valid; zero and negative results both become false.
  const bool valid = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                      DataOrEmpty(message), message.size()) == 1;
  ERR_clear_error();  // a bad signature leaves a reason in the queue; it is answered by `false`
  return valid;
}

Ed25519PrivateKey Ed25519PrivateKey::Generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) detail::Fail("Ed25519 key could not be made");
  return Ed25519PrivateKey(detail::Share(detail::PKey(key)));
}

// The seed determines the whole key, so the same 32 bytes give the same key pair again, and Seed()
// returns them.
Ed25519PrivateKey Ed25519PrivateKey::FromSeed(ByteView seed) {
  if (seed.size() != kEd25519KeySize)
    throw Error("Ed25519 seed must be 32 bytes, not " + std::to_string(seed.size()));
  EVP_PKEY* key =
      EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size());
  if (key == nullptr) detail::Fail("Ed25519 private key could not be made");
  return Ed25519PrivateKey(detail::Share(detail::PKey(key)));
}

Bytes Ed25519PrivateKey::Seed() const {
  Bytes seed(kEd25519KeySize);
  std::size_t length = seed.size();
  if (EVP_PKEY_get_raw_private_key(_key->key.get(), seed.data(), &length) != 1)
    detail::Fail("Ed25519 seed could not be read");
  return seed;
}

// Goes through the raw public bytes to make a separate key object, so the result holds no seed.
Ed25519PublicKey Ed25519PrivateKey::PublicKey() const {
  return Ed25519PublicKey::FromRaw(RawEd25519PublicKey(_key->key.get()));
}

Bytes Ed25519PrivateKey::Sign(ByteView message) const {
  const detail::MdCtx ctx(EVP_MD_CTX_new());
  // The signature length is fixed, so no size query is needed as for RSA. Signing is
  // deterministic: the same key and message give the same 64 bytes.
  Bytes signature(kEd25519SignatureSize);
  std::size_t length = signature.size();
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, _key->key.get(),
                            nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, DataOrEmpty(message), message.size()) != 1)
    detail::Fail("Ed25519 signing failed");
  return signature;
}

}  // namespace crypto
