// Internal to platform/crypto: owning handles for OpenSSL objects, error reporting with OpenSSL's
// reasons, and the one-time loading of the providers that single DES needs.
//
// Included only by platform/crypto's sources. Thread-safe like the rest of the library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "platform/crypto/Crypto.h"

namespace crypto::detail {

// Calls OpenSSL's release function F on destruction; each handle frees on every path.
template <auto F>
struct Release {
  template <class T>
  void operator()(T* p) const {
    F(p);
  }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Release<EVP_CIPHER_CTX_free>>;
using Cipher = std::unique_ptr<EVP_CIPHER, Release<EVP_CIPHER_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Release<EVP_MD_CTX_free>>;
using Md = std::unique_ptr<EVP_MD, Release<EVP_MD_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Release<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Release<EVP_PKEY_CTX_free>>;
using BigNum = std::unique_ptr<BIGNUM, Release<BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Release<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Release<OSSL_PARAM_free>>;
using Bio = std::unique_ptr<BIO, Release<BIO_free_all>>;

// The shared key behind the key classes of Keys.h.
struct KeyHandle {
  PKey key;
};

// `what`, followed by OpenSSL's queued reasons on this thread (the queue is emptied).
std::string FailureText(std::string_view what);
// Throws crypto::Error with FailureText(what).
[[noreturn]] void Fail(std::string_view what);

// Makes sure the providers that single DES needs ("legacy", beside "default") are loaded; done
// once per process. Throws crypto::Error naming the legacy provider when it cannot be loaded.
void RequireLegacyProvider();

// A key handle that owns `key` (which must not be null).
std::shared_ptr<KeyHandle> Share(PKey key);

}  // namespace crypto::detail
