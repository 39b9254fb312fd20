#include "shell/common/DeploymentSettings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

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
    {"NetIP", &DeploymentSettings::NetIP},
    {"bundleKey", &DeploymentSettings::bundleKey},
    {"bundleIv", &DeploymentSettings::bundleIv},
    {"desIv", &DeploymentSettings::desIv},
    {"manifestPublicKey", &DeploymentSettings::manifestPublicKey},
    {"caFile", &DeploymentSettings::caFile},
    {"appVersion", &DeploymentSettings::appVersion},
};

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
  return base;
}

DeploymentSettings DeploymentSettings::BuiltIn() {
  auto builtIn = Overlay(DeploymentSettings{}, kBuiltinDeploymentJson, "built-in deployment settings");
  if (!builtIn) throw std::invalid_argument(builtIn.error());
  return std::move(builtIn).value();
}

DeploymentSettings& DeploymentSettings::Current() {
  static DeploymentSettings current = BuiltIn();
  return current;
}

core::Result<DeploymentSettings> DeploymentSettings::LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::Error(file.string() + ": cannot read the deployment settings");
  std::ostringstream text;
  text << in.rdbuf();
  return Overlay(BuiltIn(), text.str(), file.string());
}

void DeploymentSettings::Replace(DeploymentSettings settings) { Current() = std::move(settings); }
