// Throughput of the block-cipher wrappers for whole messages, the way the shell calls them:
// every call fetches the cipher, makes its context, encrypts with padding and releases it all.
// bench/compare_ciphers.py runs this beside `openssl speed -evp` for the same ciphers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace {

std::vector<std::uint8_t> Message(std::int64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

void BM_Aes256CbcEncrypt(benchmark::State& state) {
  const auto plain = Message(state.range(0));
  const std::vector<std::uint8_t> key(32, 0x11), iv(16, 0x22);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::AesCbcEncrypt(key, iv, plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Aes256CbcDecrypt(benchmark::State& state) {
  const std::vector<std::uint8_t> key(32, 0x11), iv(16, 0x22);
  const auto cipher = crypto::AesCbcEncrypt(key, iv, Message(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::AesCbcDecrypt(key, iv, cipher));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DesCbcEncrypt(benchmark::State& state) {
  const auto plain = Message(state.range(0));
  const std::vector<std::uint8_t> key(8, 0x33), iv(8, 0x44);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::DesCbcEncrypt(key, iv, plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DesCbcDecrypt(benchmark::State& state) {
  const std::vector<std::uint8_t> key(8, 0x33), iv(8, 0x44);
  const auto cipher = crypto::DesCbcEncrypt(key, iv, Message(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::DesCbcDecrypt(key, iv, cipher));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 64 bytes: a login record; 16 KiB: the size openssl speed is asked for; 1 MiB: a bundle.
BENCHMARK(BM_Aes256CbcEncrypt)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Aes256CbcDecrypt)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_DesCbcEncrypt)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_DesCbcDecrypt)->Arg(16384)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
