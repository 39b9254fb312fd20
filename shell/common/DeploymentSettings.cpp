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

}  // namespace

DeploymentSettings DeploymentSettings::Overlay(DeploymentSettings base, std::string_view json,
                                               std::string_view sourceName) {
  const auto document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  const std::string source(sourceName);
  if (document.is_discarded() || !document.is_object())
    throw std::invalid_argument(source + ": deployment settings must be a JSON object");
  for (const auto& [key, value] : document.items()) {
    const Member* member = nullptr;
    for (const auto& m : kMembers)
      if (key == m.name) member = &m;
    if (!member) throw std::invalid_argument(source + ": unknown key \"" + key + "\"");
    if (!value.is_string()) throw std::invalid_argument(source + ": \"" + key + "\" must be a text");
    base.*(member->field) = value.get<std::string>();
  }
  return base;
}

DeploymentSettings DeploymentSettings::BuiltIn() {
  return Overlay(DeploymentSettings{}, kBuiltinDeploymentJson, "built-in deployment settings");
}

DeploymentSettings& DeploymentSettings::Current() {
  static DeploymentSettings current = BuiltIn();
  return current;
}

DeploymentSettings DeploymentSettings::LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::invalid_argument(file.string() + ": cannot read the deployment settings");
  std::ostringstream text;
  text << in.rdbuf();
  return Overlay(BuiltIn(), text.str(), file.string());
}

void DeploymentSettings::Replace(DeploymentSettings settings) { Current() = std::move(settings); }
