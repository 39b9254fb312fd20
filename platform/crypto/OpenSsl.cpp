#include "platform/crypto/OpenSsl.h"

#include <atomic>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include "platform/crypto/Providers.h"

namespace crypto::detail {
namespace {

// Set once a load of the providers has begun, on any thread (a preload or a first DES use).
std::atomic<bool> loadBegun{false};

// OpenSSL's queued reasons, most recent last, separated by "; "; empties the queue.
std::string DrainErrors() {
  std::string reasons;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!reasons.empty()) reasons += "; ";
    reasons += buffer;
  }
  return reasons;
}

struct Providers {
  // Held for the life of the process; OpenSSL releases them at exit.
  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  std::string error;  // empty when both loaded
};

const Providers& LoadProviders() {
  // Loading any provider explicitly stops OpenSSL from activating "default" by itself, so both
  // are loaded together: AES and the key types keep working after DES has been used.
  // A function-local static: a caller that comes while another thread runs the load (a preload)
  // waits for that load to end and shares its outcome.
  static const Providers providers = [] {
    loadBegun.store(true);
    Providers p;
    p.defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    p.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    if (p.legacy == nullptr || p.defaultProvider == nullptr) {
      const std::string reasons = DrainErrors();
      p.error = p.legacy == nullptr
                    ? "single DES needs OpenSSL's \"legacy\" provider, which could not be loaded "
                      "(install it, or point OPENSSL_MODULES at the folder that holds legacy.so)"
                    : "OpenSSL's \"default\" provider could not be loaded";
      if (!reasons.empty()) p.error += ": " + reasons;
    }
    return p;
  }();
  return providers;
}

}  // namespace

std::string FailureText(std::string_view what) {
  std::string message(what);
  const std::string reasons = DrainErrors();
  if (!reasons.empty()) message += " (" + reasons + ")";
  return message;
}

void Fail(std::string_view what) { throw Error(FailureText(what)); }

void RequireLegacyProvider() {
  const Providers& providers = LoadProviders();
  if (!providers.error.empty()) throw Error(providers.error);
}

std::shared_ptr<KeyHandle> Share(PKey key) {
  auto handle = std::make_shared<KeyHandle>();
  handle->key = std::move(key);
  return handle;
}

}  // namespace crypto::detail

namespace crypto {

ProviderPreload::ProviderPreload() {
  if (detail::loadBegun.load()) return;  // loaded, or being loaded: nothing to add
  // OpenSSL registers its clean-up at exit when it first initializes; done here, on this
  // thread, that comes before the exit-time destruction of a preload held in a static, which
  // then joins the loader before OpenSSL is torn down.
  OPENSSL_init_crypto(0, nullptr);
  _loader = std::thread([] {
    detail::LoadProviders();
    // The first fetch of a kind of algorithm builds OpenSSL's table of that kind, a fraction of a
    // millisecond to a millisecond, and a provider added drops the look-ups cached before:
    // fetched here, the first DES decryption, AES record, SHA-256 check and Ed25519 signature
    // check (a content manifest's) find them ready.
    EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr));
    EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    EVP_KEYMGMT_free(EVP_KEYMGMT_fetch(nullptr, "ED25519", nullptr));
    EVP_SIGNATURE_free(EVP_SIGNATURE_fetch(nullptr, "ED25519", nullptr));
    ERR_clear_error();  // a fetch that failed leaves its reason on this thread only
  });
}

ProviderPreload::~ProviderPreload() {
  if (_loader.joinable()) _loader.join();
}

}  // namespace crypto
