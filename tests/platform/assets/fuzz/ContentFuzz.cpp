// Fuzzer entry point for the parsers of content bytes that arrive from outside: bundle files,
// manifests (signed and bare), version files, content rules and atlas descriptions. Malformed
// input must end in the parser's own refusal (an error Result, ManifestError, ContentError, or the
// atlas reader's std::runtime_error); any other exception, a crash or a sanitizer report is a
// fault.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang); the unit tests also drive this
// entry point over a fixed set of mutated inputs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/assets/Bundle.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto opened = assets::AssetBundle::LoadFromMemory({data, data + size})) {
    const auto& bundle = *opened;
    for (const auto& name : bundle->GetAllAssetNames()) {
      const auto payload = bundle->Payload(*bundle->Find(name));
      if (auto atlas = assets::SplitAtlasPayload(payload)) (void)atlas->second.size();
    }
  }
  static const auto key = assets::PublicKeyFromBase64("pz7tEd9lOBP728/EcONQnip0EiJKVw49ilUqcwt+g1I=");
  try {
    (void)assets::ReadManifest(text, key);
  } catch (const assets::ManifestError&) {
  }
  try {
    (void)assets::ReadManifestJson(text);
  } catch (const assets::ManifestError&) {
  }
  try {
    (void)assets::ReadVersionText(text);
  } catch (const assets::ManifestError&) {
  }
  try {
    (void)assets::ReadContentRules(text);
  } catch (const assets::ContentError&) {
  }
  try {
    (void)assets::ReadAtlasDescription(text);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
