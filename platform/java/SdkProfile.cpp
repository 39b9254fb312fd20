#include "platform/java/SdkProfile.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/Try.h"

namespace java {
namespace {

using Json = nlohmann::json;

// Reads one key into the profile; returns the error text, or "" when the value fits.
class Reader {
 public:
  explicit Reader(SdkProfile& profile) : _profile(profile) {}

  std::string Read(const std::string& key, const Json& value) {
    if (key == "configurationUrl") return Text(key, value, _profile.configurationUrl);
    if (key == "reqConfigurationUrl") return Text(key, value, _profile.reqConfigurationUrl);
    if (key == "logUrl") return Text(key, value, _profile.logUrl);
    if (key == "uuid") return Text(key, value, _profile.uuid);
    // The Wi-Fi name is a plain string with a default, so the text goes through a local optional:
    // null leaves the local empty and the default name stays.
    if (key == "wifiName") {
      std::optional<std::string> text;
      std::string error = Text(key, value, text);
      if (text) _profile.wifiName = *text;
      return error;
    }
    if (key == "totalMemory") return Integer(key, value, _profile.totalMemory);
    if (key == "sdkLevel") return Integer(key, value, _profile.sdkLevel);
    if (key == "answerAfterFrames") {
      std::string error = Integer(key, value, _profile.answerAfterFrames);
      // The number is already stored when its sign is checked; that has no effect outside, because
      // ParseSdkProfile discards the profile on an error.
      if (error.empty() && _profile.answerAfterFrames < 0)
        return "\"answerAfterFrames\" must not be negative";
      return error;
    }
    if (key == "availableMemory") {
      if (value.is_null()) return {};
      if (!value.is_number()) return "\"availableMemory\" must be a number";
      _profile.availableMemory = value.get<float>();
      return {};
    }
    return "unknown key \"" + key + "\"";
  }

 private:
  static std::string Text(const std::string& key, const Json& value,
                          std::optional<std::string>& out) {
    if (value.is_null()) return {};
    if (!value.is_string()) return "\"" + key + "\" must be a text";
    out = value.get<std::string>();
    return {};
  }

  // The parser stores a literal without a minus sign as unsigned and a negative one as signed, so
  // each kind has its own range check. For a 32-bit Int, 2147483648 fails the first check and
  // -2147483649 the second; 33.0 is a floating-point value and is refused although it is whole.
  template <class Int>
  static std::string Integer(const std::string& key, const Json& value, Int& out) {
    if (value.is_null()) return {};
    const std::string error =
        "\"" + key + "\" must be an integer of " + std::to_string(8 * sizeof(Int)) + " bits";
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      // Compared as 64-bit unsigned before the cast, so a large number is refused instead of
      // wrapping into range.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return error;
      out = static_cast<Int>(number);
      return {};
    }
    if (!value.is_number_integer()) return error;
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
      return error;
    out = static_cast<Int>(number);
    return {};
  }

  SdkProfile& _profile;
};

// Percent-encodes every byte outside the unreserved set, so the text passes the JVM's option
// decoding unchanged whatever the locale; the Java side decodes it as UTF-8.
std::string PercentEncode(std::string_view text) {
  std::string out;
  // Goes byte by byte, as unsigned char so that bytes from 0x80 up do not turn negative: an e with
  // an acute accent (C3 A9) becomes %C3%A9. The percent sign itself becomes %25, which keeps the
  // decoding unambiguous.
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

core::Result<SdkProfile> ParseSdkProfile(std::string_view json) {
  // The last argument turns parse exceptions off; malformed text gives a discarded value instead.
  const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
  if (document.is_discarded()) return core::Error("not valid JSON");
  if (!document.is_object()) return core::Error("expected a JSON object");
  SdkProfile profile;
  Reader reader(profile);
  for (const auto& [key, value] : document.items()) {
    if (std::string error = reader.Read(key, value); !error.empty()) return core::Error(std::move(error));
  }
  return profile;
}

core::Result<SdkProfile> ReadSdkProfile(const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  std::ostringstream text;
  if (file.is_open()) text << file.rdbuf();
  if (!file.is_open() || file.bad()) return core::Error("cannot read " + path.string());
  return SHELL_TRY_PREFIXED(ParseSdkProfile(text.str()), path.string() + ": ");
}

std::vector<std::string> ToJvmProperties(const SdkProfile& profile, const CallbackTarget& target) {
  std::vector<std::string> options;
  const auto add = [&](std::string_view key, std::string_view value) {
    options.push_back("-Dsdk." + std::string(key) + "=" + PercentEncode(value));
  };
  if (profile.configurationUrl) add("configurationUrl", *profile.configurationUrl);
  if (profile.reqConfigurationUrl) add("reqConfigurationUrl", *profile.reqConfigurationUrl);
  if (profile.logUrl) add("logUrl", *profile.logUrl);
  if (profile.uuid) add("uuid", *profile.uuid);
  add("totalMemory", std::to_string(profile.totalMemory));
  std::ostringstream available;
  // Nine significant digits are enough to get the same float back. The default of 4 GiB is written
  // as 4.2949673e+09, and its plus sign then becomes %2B.
  available.precision(9);
  available << profile.availableMemory;
  add("availableMemory", available.str());
  add("sdkLevel", std::to_string(profile.sdkLevel));
  add("wifiName", profile.wifiName);
  add("answerAfterFrames", std::to_string(profile.answerAfterFrames));
  add("callbackObject", target.objectName);
  add("callbackMethod", target.method);
  return options;
}

}  // namespace java
