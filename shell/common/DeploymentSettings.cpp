#include "shell/common/DeploymentSettings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/web/Request.h"

// Generated from config/deployment.json by the build.
extern const char* const kBuiltinDeploymentJson;

namespace {

struct Member {
  const char* name;
  std::string DeploymentSettings::*field;
};

constexpr Member kMembers[] = {
    {"key", &DeploymentSettings::key},
    {"iv", &DeploymentSettings::iv},
    {"userKey", &DeploymentSettings::userKey},
    {"Token", &DeploymentSettings::Token},
    {"getUrl", &DeploymentSettings::getUrl},
    {"url", &DeploymentSettings::url},
    {"logServer", &DeploymentSettings::logServer},
    {"loginJsonUrl", &DeploymentSettings::loginJsonUrl},
    {"CustomRemoteUrl", &DeploymentSettings::CustomRemoteUrl},
    {"CustomRemoteUrlIOS", &DeploymentSettings::CustomRemoteUrlIOS},
    {"CustomRemoteUrlFallback", &DeploymentSettings::CustomRemoteUrlFallback},
    {"NetIP", &DeploymentSettings::NetIP},
    {"bundleKey", &DeploymentSettings::bundleKey},
    {"bundleIv", &DeploymentSettings::bundleIv},
    {"desIv", &DeploymentSettings::desIv},
    {"manifestPublicKey", &DeploymentSettings::manifestPublicKey},
    {"caFile", &DeploymentSettings::caFile},
    {"appVersion", &DeploymentSettings::appVersion},
};

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Why the cipher texts cannot be used, or empty: each must have the size its cipher takes (as
// UTF-8 bytes, as the ciphers read them; the DES IV as ASCII).
std::string CipherProblem(const DeploymentSettings& s) {
  const std::size_t key = s.key.size();
  if (key != 16 && key != 24 && key != 32)
    return "\"key\" must be 16, 24 or 32 bytes (an AES key), not " + std::to_string(key);
  if (s.iv.size() != 16) return "\"iv\" must be 16 bytes (an AES IV), not " + std::to_string(s.iv.size());
  if (s.bundleKey.size() != 8)
    return "\"bundleKey\" must be 8 bytes (a DES key), not " + std::to_string(s.bundleKey.size());
  if (s.bundleIv.size() != 8)
    return "\"bundleIv\" must be 8 bytes (a DES IV), not " + std::to_string(s.bundleIv.size());
  if (s.desIv.size() != 8 || !IsAscii(s.desIv))
    return "\"desIv\" must be 8 ASCII characters (a DES IV)";
  return {};
}

// Why an address cannot be requested, or empty. An empty address is allowed: it turns its
// service off (analytics) or is filled in later (the configuration answer names the rest).
std::string UrlProblem(const DeploymentSettings& s) {
  for (const Member& m : kMembers) {
    const std::string_view name = m.name;
    const bool isUrl = name == "getUrl" || name == "url" || name == "logServer" || name == "loginJsonUrl" ||
                       name == "CustomRemoteUrl" || name == "CustomRemoteUrlIOS" ||
                       name == "CustomRemoteUrlFallback";
    const std::string& value = s.*(m.field);
    if (!isUrl || value.empty()) continue;
    web::Request request;
    request.url = value;
    try {
      web::Validate(request);
    } catch (const std::invalid_argument& error) {
      return "\"" + std::string(name) + "\" is not an address that can be requested: " + error.what();
    }
  }
  return {};
}
// The settings that are true or false rather than texts.
struct Flag {
  const char* name;
  bool DeploymentSettings::*field;
};

constexpr Flag kFlags[] = {
    {"refuseOlderManifest", &DeploymentSettings::refuseOlderManifest},
};

}  // namespace

core::Result<DeploymentSettings> DeploymentSettings::Overlay(DeploymentSettings base, std::string_view json,
                                                             std::string_view sourceName) {
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  const std::string source(sourceName);
  if (document.is_discarded() || !document.is_object())
    return core::Error(source + ": deployment settings must be a JSON object");
  for (const auto& [key, value] : document.items()) {
    const Flag* flag = nullptr;
    for (const auto& f : kFlags)
      if (key == f.name) flag = &f;
    if (flag) {
      if (!value.is_boolean()) return core::Error(source + ": \"" + key + "\" must be true or false");
      base.*(flag->field) = value.get<bool>();
      continue;
    }
    const Member* member = nullptr;
    for (const auto& m : kMembers)
      if (key == m.name) member = &m;
    if (!member) return core::Error(source + ": unknown key \"" + key + "\"");
    if (!value.is_string()) return core::Error(source + ": \"" + key + "\" must be a text");
    base.*(member->field) = value.get<std::string>();
  }
  // Checked when loaded, so a bad value stops the program at once with its name, instead of a
  // cipher or a request failing somewhere in the start.
  std::string problem = CipherProblem(base);
  if (problem.empty()) problem = UrlProblem(base);
  if (!problem.empty()) return core::Error(source + ": " + problem);
  return base;
}

DeploymentSettings DeploymentSettings::BuiltIn() {
  auto builtIn = Overlay(DeploymentSettings{}, kBuiltinDeploymentJson, "built-in deployment settings");
  if (!builtIn) throw std::invalid_argument(builtIn.error());
  return std::move(builtIn).value();
}

namespace {
DeploymentSettings& InForce() {
  static DeploymentSettings current = DeploymentSettings::BuiltIn();
  return current;
}
}  // namespace

const DeploymentSettings& DeploymentSettings::Current() { return InForce(); }

core::Result<DeploymentSettings> DeploymentSettings::LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::Error(file.string() + ": cannot read the deployment settings");
  std::ostringstream text;
  text << in.rdbuf();
  return Overlay(BuiltIn(), text.str(), file.string());
}

void DeploymentSettings::Replace(DeploymentSettings settings) { InForce() = std::move(settings); }
