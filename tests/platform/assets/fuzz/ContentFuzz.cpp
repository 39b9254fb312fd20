// Fuzzer entry point for the parsers of content bytes that arrive from outside: bundle files
// (whole, and one asset read from an encrypted one), manifests (signed and bare), version files,
// content rules, atlas descriptions, chunk indexes and packed chunks. Malformed input must end in
// the parser's own refusal (an error Result); any exception, a crash or a sanitizer report is a
// fault.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang); the unit tests also drive this
// entry point over a fixed set of mutated inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "platform/assets/Bundle.h"
#include "platform/assets/Chunks.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Objects.h"

namespace {

// The input as an "encrypted" bundle under a cipher that leaves blocks as they are, padded to
// whole blocks: what one asset's read parses is then the input itself.
struct AsIsCipher {
  assets::CbcBundleCipher cipher{8, std::vector<std::uint8_t>(8), [](auto, auto) {}};
  std::vector<std::uint8_t> Pad(const std::uint8_t* data, std::size_t size) const {
    std::vector<std::uint8_t> file(data, data + size);
    file.insert(file.end(), 8 - size % 8, static_cast<std::uint8_t>(8 - size % 8));
    return file;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const AsIsCipher asIs;
  const auto file = asIs.Pad(data, size);
  if (const auto opened = assets::AssetBundle::LoadFromMemory({data, data + size})) {
    const auto& bundle = *opened;
    for (const auto& name : bundle->GetAllAssetNames()) {
      const auto payload = bundle->Payload(*bundle->Find(name));
      if (auto atlas = assets::SplitAtlasPayload(payload)) (void)atlas->second.size();
      // One asset read alone is the payload the whole bundle holds.
      const auto alone = assets::ReadEncryptedAsset(file, asIs.cipher, name);
      if (!alone || !std::equal(alone->begin(), alone->end(), payload.begin(), payload.end())) std::abort();
    }
  }
  (void)assets::ReadEncryptedAsset(file, asIs.cipher, "TextAssets/a");
  static const auto key = assets::PublicKeyFromBase64("pz7tEd9lOBP728/EcONQnip0EiJKVw49ilUqcwt+g1I=").value();
  (void)assets::ReadManifest(text, key);
  (void)assets::ReadManifestJson(text);
  (void)assets::ReadVersionText(text);
  (void)assets::ReadContentRules(text);
  (void)assets::ReadAtlasDescription(text);
  // A chunk index and a packed file: the input read as u32 index length, u32 plain total, the
  // index, then the packed file. The index refuses what does not make that total; each chunk it
  // lists unpacks only to its own size and hash.
  if (size >= 8) {
    const auto u32 = [&](std::size_t at) { return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                                                  std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24; };
    const std::size_t length = std::min<std::size_t>(u32(0), size - 8);
    const std::span<const std::uint8_t> packed(data + 8 + length, size - 8 - length);
    if (const auto index = assets::chunks::DecodeChunkIndex({data + 8, length}, u32(4))) {
      if (index->PlainSize() != u32(4)) std::abort();
      std::vector<std::uint8_t> plain;
      for (std::size_t i = 0; i < index->chunks.size() && index->packedOffsets[i + 1] <= packed.size(); ++i) {
        const auto& chunk = index->chunks[i];
        if (assets::chunks::UnpackChunk(packed.subspan(index->packedOffsets[i], chunk.packedSize), chunk, plain) &&
            plain.size() != chunk.plainSize)
          std::abort();
      }
    }
  }
  return 0;
}
