// Fuzzer entry point for the parsers of what the configuration and login services send: every
// answer record and the RSAKeyValue key text. Malformed input must end in an error Result; any
// exception, a crash or a sanitizer report is a fault.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang); the unit tests also drive this
// entry point over a fixed set of mutated answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/crypto/Keys.h"
#include "shell/common/ServerRecords.h"

namespace {

template <class T>
void TryRead(std::string_view text) {
  (void)json::Read<T>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TryRead<SververConfigurationUrl>(text);
  TryRead<SververStateData>(text);
  TryRead<HttpBaseCallback>(text);
  TryRead<ServerDataLoginData>(text);
  TryRead<ServerDataSwitchData>(text);
  TryRead<ServerDatas>(text);
  (void)crypto::RsaPublicKey::FromXml(text);
  return 0;
}
