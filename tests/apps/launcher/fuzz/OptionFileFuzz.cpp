// Fuzzer entry point for the launcher's option files: the deployment settings (--settings), the
// device profile (--device) and the simulated SDK (--sdk), each read from the same text. A file
// that cannot be used must end in its reader's error result; an exception, a crash or a
// sanitizer report is a fault.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang), seeds in corpus/option_files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/AppInfo.h"
#include "platform/java/SdkProfile.h"
#include "shell/common/DeploymentSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const DeploymentSettings builtIn = DeploymentSettings::BuiltIn();
  (void)DeploymentSettings::Overlay(builtIn, text, "fuzz");
  (void)engine::DeviceProfile::Parse(text, "fuzz");
  (void)java::ParseSdkProfile(text);
  return 0;
}
