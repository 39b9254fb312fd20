// Fuzzer entry point for the development services' scenario file: a text is either a scenario or
// std::invalid_argument naming what is wrong; any other exception, a crash or a sanitizer report
// is a fault. A scenario read has network conditions that cover at least the paths they name.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang), seeds in corpus/scenario.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "apps/devserver/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const devserver::Scenario scenario = devserver::Scenario::Parse(text, "fuzz");
    for (const auto& [key, conditions] : scenario.network)
      if (devserver::NetworkKeyOf(scenario.network, key) != std::string_view(key)) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
