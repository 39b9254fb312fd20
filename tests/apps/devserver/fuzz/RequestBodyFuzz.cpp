// Fuzzer entry point for what the development services parse from their clients: the DES-key,
// login and switch bodies, the analytics body, and a scenario text. Every input must end in an
// answer (a state code for what is refused) or, for a scenario, std::invalid_argument; any other
// exception, a crash or a sanitizer report is a fault.
//
// Built as a libFuzzer target with -DSHELL_FUZZ=ON (clang); the unit tests also drive this entry
// point over a fixed set of mutated bodies.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "apps/devserver/Analytics.h"
#include "apps/devserver/LoginServices.h"
#include "apps/devserver/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DeploymentSettings settings = DeploymentSettings::BuiltIn();
  static const devserver::Scenario scenario = devserver::Scenario::BuiltIn();
  static devserver::LoginServices services(settings, 512);  // a small key: only parsing is tried
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)services.DesKey(text, scenario);
  (void)services.Login(text, scenario);
  (void)services.Switch(text, scenario);
  (void)devserver::DecodeAnalyticsBody(text, settings.key, settings.iv);
  try {
    (void)devserver::Scenario::Parse(text, "fuzz");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
