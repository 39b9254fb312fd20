#include "shell/sdk/DeviceModelUtil.h"

#include <charconv>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

std::int32_t ParseInt32(const std::string& digits) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size())
    throw std::out_of_range("DeviceModelUtil.Check: " + digits + " is not a 32-bit integer");
  return value;
}

}  // namespace

bool DeviceModelUtil::Check(std::string_view deviceModel) {
  static const std::regex pattern("iPhone([0-9]+),([0-9]+)");
  const std::string text(deviceModel);
  std::smatch match;
  if (!std::regex_search(text, match, pattern) || match.size() != 3) return false;
  const std::int32_t major = ParseInt32(match[1].str());
  const std::int32_t minor = ParseInt32(match[2].str());
  if (major > 10) return true;
  return major == 10 && (minor == 3 || minor == 6);
}
