// Drives the content fuzzer entry point over deterministic mutations of real bundles, manifests,
// rules, atlas descriptions and a packed bundle with its chunk index, so the entry point stays
// built and the refusal paths are walked on every test run (under the sanitizers too).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/assets/Bundle.h"
#include "platform/assets/Chunks.h"
#include "platform/assets/Manifest.h"

// Feeds the content fuzzer entry point six seed texts, starting with a bundle built here by the
// writer. Each seed goes in whole, then cut at every shorter length, then as 1500 copies with a
// few bytes edited. Nothing is compared: a fault shows as an exception leaving the entry point, a
// crash or a sanitizer report. The random numbers start from a fixed value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Feed(const std::string& text) { LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

TEST(ContentFuzz, mutated_content_ends_only_in_the_parsers_own_refusals) {
  assets::BundleWriter writer;
  writer.Add("Atlas/ui", assets::AssetType::Atlas, assets::JoinAtlasPayload(R"({"texture":"a.png","sprites":[]})", {}));
  writer.Add("Text/a", assets::AssetType::Text, {'a', 'b'});
  const auto bundle = writer.Finish();
  // A packed bundle as the fuzzer reads one: index length, plain total, index, packed file.
  const auto chunked = assets::chunks::PackChunks(bundle);
  const std::string index = assets::chunks::EncodeChunkIndex(chunked.index);
  std::string packed(8, '\0');
  for (int i = 0; i < 4; ++i) {
    packed[static_cast<std::size_t>(i)] = static_cast<char>(index.size() >> (8 * i));
    packed[static_cast<std::size_t>(4 + i)] = static_cast<char>(bundle.size() >> (8 * i));
  }
  packed += index + chunked.packed;
  const std::string seeds[] = {
      packed,
      std::string(bundle.begin(), bundle.end()),
      R"({"format":1,"package":"P","version":"1","bundles":[{"name":"m","file":"m_)" + std::string(64, 'a') +
          R"(.bundle","size":3,"sha256":")" + std::string(64, 'a') +
          R"(","encrypted":true,"assets":["x"]}],"assets":[{"location":"x","type":"text","bundle":"m"}]})",
      "ed25519 AAAA\n{\"format\":1}",
      R"({"package":"P","bundles":[{"name":"a","include":["*"],"encrypted":true}],"sprites":["UI/*"]})",
      R"({"texture":"t.png","sprites":[{"name":"i","rect":[0,0,4,4],"pivot":[0.5,0.5]}]})",
      "1.0.3\r\n",
  };
  std::uint32_t x = 2024;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (const auto& seed : seeds) {
    Feed(seed);
    for (std::size_t cut = 0; cut < seed.size(); ++cut) Feed(seed.substr(0, cut));
    for (int round = 0; round < 1500; ++round) {
      std::string text = seed;
      for (int edits = 1 + static_cast<int>(next() % 4); edits > 0 && !text.empty(); --edits) {
        const std::size_t at = next() % text.size();
        switch (next() % 4) {
          case 0: text[at] = static_cast<char>(next() >> 16); break;
          case 1: text.erase(at, 1 + next() % 8); break;
          case 2: text.insert(at, text.substr(next() % text.size(), 1 + next() % 16)); break;
          default: text[at] = "{}[]\":,0-eE.nt\\/"[next() % 16]; break;
        }
      }
      Feed(text);
    }
  }
}

}  // namespace
