// devserver::Scenario: what the development services answer.
//
// A scenario sets, per service, the state code of a good answer; the application version that the
// configuration requires and the content version it offers; the device limits and login switches;
// the wallet information (present or absent); the game-server map; the role names of the login
// answers; per URL path, an HTTP failure, a delay, a replaced body or a connection that closes in
// the middle of the body; and, per path or path prefix, the conditions of a bad network
// (NetworkConditions.h).
//
// A scenario file is a JSON object. The built-in default scenario (apps/devserver/scenarios/
// default.json, built into the program) gives every key its default; a file replaces the keys it
// names, objects member by member (RFC 7386 merge: a nested object merges into the default one,
// a list or a value replaces it, null removes the key so that the field is left without a value).
// A key that the scenario does not know is an error that names it, with its path.
//
// Plain values without thread affinity; DevServices copies the one in force under its lock. Not
// for the services' own logic (DevServices.h) nor for the launcher's deployment settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "apps/devserver/NetworkConditions.h"
#include "platform/json/OrderedMap.h"
#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"

namespace devserver {

// The state code that each service puts into a good answer (0 = success). Bad input gets the
// services' own codes (StateCode in DevServices.h) whatever these say.
struct ServiceStates {
  std::int32_t configurationUrl = 0;
  std::int32_t configuration = 0;
  std::int32_t rsaKey = 0;
  std::int32_t desKey = 0;
  std::int32_t login = 0;
  std::int32_t touristLogin = 0;
  std::int32_t accountSwitch = 0;  // JSON key "switch"
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("configurationUrl", &ServiceStates::configurationUrl),
                        json::Field("configuration", &ServiceStates::configuration),
                        json::Field("rsaKey", &ServiceStates::rsaKey),
                        json::Field("desKey", &ServiceStates::desKey),
                        json::Field("login", &ServiceStates::login),
                        json::Field("touristLogin", &ServiceStates::touristLogin),
                        json::Field("switch", &ServiceStates::accountSwitch));
  }
};

// Endpoints that the answers name instead of the services' own (no value: the service itself).
// An empty text is sent as it is, for example an empty logUrl, which turns analytics off.
struct EndpointOverrides {
  std::optional<std::string> addr;         // configuration address of the configuration-URL answer
  std::optional<std::string> loginUrl;     // login and tourist login
  std::optional<std::string> logUrl;       // analytics
  std::optional<std::string> rsaKeyUrl;    // RSA public key
  std::optional<std::string> desKeyUrl;    // DES-key exchange
  std::optional<std::string> userIdBySdk;  // account switch
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("addr", &EndpointOverrides::addr),
                        json::Field("loginUrl", &EndpointOverrides::loginUrl),
                        json::Field("logUrl", &EndpointOverrides::logUrl),
                        json::Field("rsaKeyUrl", &EndpointOverrides::rsaKeyUrl),
                        json::Field("desKeyUrl", &EndpointOverrides::desKeyUrl),
                        json::Field("userIdBySdk", &EndpointOverrides::userIdBySdk));
  }
};

// What one URL path does instead of (or before) its normal answer.
struct PathRule {
  std::int32_t status = 0;              // an HTTP status to answer with at once; 0 = none
  double delay = 0;                     // seconds to wait before answering
  bool closeMidBody = false;            // send half of the body, then close the connection
  std::optional<std::string> body;      // a body that replaces the service's answer
  std::int32_t times = 0;               // applies to the first N requests only; 0 = to every one
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &PathRule::status), json::Field("delay", &PathRule::delay),
                        json::Field("closeMidBody", &PathRule::closeMidBody),
                        json::Field("body", &PathRule::body), json::Field("times", &PathRule::times));
  }
};

// The whole scenario.
struct Scenario {
  ServiceStates states;
  bool auditServer = false;                      // auditServer of the configuration-URL answer
  std::optional<std::string> appVersion;         // the versionType 0 entry; no value: no entry
  std::optional<std::string> contentVersion;     // the versionType 1 entry; no value: no entry
  std::optional<std::string> customRemoteUrl;    // its base URL; no value: this content server
  std::optional<ClientServerInfo> clientServerInfo;  // no value: the configuration has none
  std::optional<WalletInfo> walletInfo;              // no value: the configuration has none
  json::OrderedMap<ServerInfosMap> serverInfosMap;   // in this order; the first is the game server
  std::optional<std::string> clientKey;
  std::optional<StopServerInfo> stopServerInfo;
  EndpointOverrides endpoints;
  std::optional<std::string> roleName;         // roleName of a login answer
  std::optional<std::string> touristRoleName;  // roleName of a tourist-login answer
  json::OrderedMap<PathRule> paths;            // by URL path, without the query string
  NetworkTable network;                        // network conditions by path or path prefix
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("states", &Scenario::states),
                        json::Field("auditServer", &Scenario::auditServer),
                        json::Field("appVersion", &Scenario::appVersion),
                        json::Field("contentVersion", &Scenario::contentVersion),
                        json::Field("customRemoteUrl", &Scenario::customRemoteUrl),
                        json::Field("clientServerInfo", &Scenario::clientServerInfo),
                        json::Field("walletInfo", &Scenario::walletInfo),
                        json::Field("serverInfosMap", &Scenario::serverInfosMap),
                        json::Field("clientKey", &Scenario::clientKey),
                        json::Field("stopServerInfo", &Scenario::stopServerInfo),
                        json::Field("endpoints", &Scenario::endpoints),
                        json::Field("roleName", &Scenario::roleName),
                        json::Field("touristRoleName", &Scenario::touristRoleName),
                        json::Field("paths", &Scenario::paths),
                        json::Field("network", &Scenario::network));
  }

  // The built-in default scenario.
  static Scenario BuiltIn();
  // The built-in default with a scenario text merged over it. Text that is not a JSON object, an
  // unknown key, or a value of the wrong kind throws std::invalid_argument naming `sourceName` and
  // the key's path (for example "paths./x.colour").
  static Scenario Parse(std::string_view text, std::string_view sourceName);
  // Parse() of a file; a file that cannot be read throws std::invalid_argument.
  static Scenario LoadFile(const std::filesystem::path& file);
};

}  // namespace devserver
