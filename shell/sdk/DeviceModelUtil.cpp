#include "shell/sdk/DeviceModelUtil.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

std::int32_t ParseInt32(std::string_view digits) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size())
    throw std::out_of_range("DeviceModelUtil.Check: " + std::string(digits.substr(0, 32)) +
                            (digits.size() > 32 ? "..." : "") + " is not a 32-bit integer");
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of ASCII digits at `from`.
std::size_t DigitRun(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - from;
}

}  // namespace

// The first match of the pattern iPhone([0-9]+),([0-9]+), unanchored. The scan is written out
// rather than handed to std::regex, whose matcher recurses once per character and overflows the
// stack on a long digit run; since a digit run can only end at a non-digit, the greedy groups are
// exactly the whole runs, and the leftmost "iPhone" that is followed by them is the first match.
bool DeviceModelUtil::Check(std::string_view deviceModel) {
  constexpr std::string_view kPrefix = "iPhone";
  for (std::size_t at = deviceModel.find(kPrefix); at != std::string_view::npos;
       at = deviceModel.find(kPrefix, at + 1)) {
    const std::size_t majorAt = at + kPrefix.size();
    const std::size_t majorLength = DigitRun(deviceModel, majorAt);
    const std::size_t comma = majorAt + majorLength;
    if (majorLength == 0 || comma >= deviceModel.size() || deviceModel[comma] != ',') continue;
    const std::size_t minorLength = DigitRun(deviceModel, comma + 1);
    if (minorLength == 0) continue;
    const std::int32_t major = ParseInt32(deviceModel.substr(majorAt, majorLength));
    const std::int32_t minor = ParseInt32(deviceModel.substr(comma + 1, minorLength));
    if (major > 10) return true;
    return major == 10 && (minor == 3 || minor == 6);
  }
  return false;
}
