// Throughput of the block-cipher wrappers for whole messages, the way the shell calls them:
// every call fetches the cipher, makes its context, encrypts with padding and releases it all;
// and of the in-place DES-CBC decryption that opens encrypted bundles, on the calling thread
// (sliced, AVX-512 here), beside OpenSSL's for the same bytes, and the portable sliced one alone.
// bench/compare_ciphers.py runs this beside `openssl speed -evp` for the same ciphers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/DesSlices.h"

namespace {

using Cipher = crypto::Bytes (*)(crypto::ByteView key, crypto::ByteView iv, crypto::ByteView data);

// Runs `run` over messages of state.range(0) bytes; a decryption gets the encryption's output.
void BM_Cipher(benchmark::State& state, Cipher encrypt, Cipher run, std::size_t keySize,
               std::size_t ivSize) {
  crypto::Bytes message(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const crypto::Bytes key(keySize, 0x11), iv(ivSize, 0x22);
  const crypto::Bytes input = run == encrypt ? message : encrypt(key, iv, message);
  for (auto _ : state) benchmark::DoNotOptimize(run(key, iv, input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 64 bytes: a login record; 16 KiB: the size openssl speed is asked for; 1 MiB: a bundle.
BENCHMARK_CAPTURE(BM_Cipher, Aes256CbcEncrypt, crypto::AesCbcEncrypt, crypto::AesCbcEncrypt, 32, 16)
    ->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Cipher, Aes256CbcDecrypt, crypto::AesCbcEncrypt, crypto::AesCbcDecrypt, 32, 16)
    ->Arg(16384)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Cipher, DesCbcEncrypt, crypto::DesCbcEncrypt, crypto::DesCbcEncrypt, 8, 8)
    ->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Cipher, DesCbcDecrypt, crypto::DesCbcEncrypt, crypto::DesCbcDecrypt, 8, 8)
    ->Arg(16384)->Arg(1 << 20);

// The in-place decryption of a bundle's bytes (one thread), against the whole-message wrapper's
// OpenSSL decryption of the same ciphertext: 4 KiB (a small bundle's table), 1 MiB (a piece of
// a large bundle's decryption), 16 MiB.
void BM_DesInPlace(benchmark::State& state, bool inPlace) {
  crypto::Bytes message(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const crypto::Bytes key(8, 0x11), iv(8, 0x22);
  const crypto::Bytes cipher = crypto::DesCbcEncrypt(key, iv, message);
  crypto::Bytes data(cipher.size());
  for (auto _ : state) {
    if (inPlace) {
      std::copy(cipher.begin(), cipher.end(), data.begin());
      benchmark::DoNotOptimize(crypto::DesCbcDecryptInPlace(key, iv, data));
    } else {
      benchmark::DoNotOptimize(crypto::DesCbcDecrypt(key, iv, cipher));
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The portable sliced decryption alone (the one for processors without AVX-512), on 1 MiB.
void BM_DesPortable(benchmark::State& state) {
  crypto::Bytes data(1 << 20, 0x5a);
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[8] = {};
  const auto keys = crypto::detail::des::ScheduleKeys(key);
  const auto decrypt = crypto::detail::des::PortableDecryption();
  for (auto _ : state) {
    decrypt(keys, iv, data.data(), data.size() / 8);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_DesPortable);
BENCHMARK_CAPTURE(BM_DesInPlace, InPlace, true)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK_CAPTURE(BM_DesInPlace, OpenSslWhole, false)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
