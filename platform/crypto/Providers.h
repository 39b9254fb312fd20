// crypto::ProviderPreload: loads the OpenSSL providers that single DES needs on a thread of its
// own, so that the first DES operation does not wait for them, and builds OpenSSL's tables of
// ciphers, digests and signatures there too, so that the first AES, SHA-256 and Ed25519
// operations do not either.
//
// Loading the legacy provider maps a shared library and registers its algorithms, and the first
// fetch of each kind of algorithm builds its table: a few milliseconds in all. A program that
// knows it will use DES creates one ProviderPreload early (the launcher's content decryption hook
// does when it is made, well before the first bundle is decrypted); the load then runs beside its
// other work, and the first DES operation only waits for whatever of the load is left. Without a
// preload that first operation loads the providers itself. A provider that cannot be loaded is
// reported by the DES operations as before (crypto::Error naming it), never by the preload. While
// the load runs, OpenSSL work on other threads may wait for its locks: start it where the program
// has a moment without such work (a launcher's start uses SHA-256 and AES in its first
// milliseconds).
//
// Threading: create and destroy on one thread; DES operations on any thread meanwhile. The
// destructor waits for the load to end, so the loading thread never outlives the object (nor runs
// while the process exits); a preload may be a static object, destroyed before OpenSSL's own
// clean-up at exit.
#pragma once

#include <thread>

namespace crypto {

class ProviderPreload {
 public:
  // Starts the load on a new thread, unless the providers are loaded (or being loaded) already.
  ProviderPreload();
  // Waits for the load to end.
  ~ProviderPreload();
  ProviderPreload(const ProviderPreload&) = delete;
  ProviderPreload& operator=(const ProviderPreload&) = delete;

 private:
  std::thread _loader;
};

}  // namespace crypto
