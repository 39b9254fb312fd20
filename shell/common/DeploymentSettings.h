// DeploymentSettings: the values a deployment supplies (cipher keys, the default login token and
// user key, endpoint defaults, the bundle cipher's texts, the manifest signing key, extra trusted
// certificates, the application version).
//
// The checked-in config/deployment.json is built into the program as the defaults; a settings file
// (the launcher's --settings) replaces the keys it names and keeps the others. Source code holds
// no key, token or endpoint literal. A settings file that cannot be used is a core::Result error
// naming the file and the key. Main thread only; read through Current().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

struct DeploymentSettings {
  std::string key;                 // AES key shared with the login service (32 letters)
  std::string iv;                  // AES IV shared with the login service (16 letters)
  std::string userKey;             // built-in user key sent in the login record
  std::string Token;               // built-in login token
  std::string getUrl;              // configuration-URL service endpoint
  std::string url;                 // configuration endpoint
  std::string logServer;           // analytics endpoint
  std::string loginJsonUrl;        // test-login list
  std::string CustomRemoteUrl;     // content server base address
  std::string CustomRemoteUrlIOS;  // content address for iOS builds
  // A second content base, in the form of the configuration's customRemoteUrl (another edge, or
  // the origin): the downloader's fallback tries go to its folder of the same content version.
  // Empty: the fallback tries go to the main address.
  std::string CustomRemoteUrlFallback;
  std::string NetIP;               // default game server address
  std::string bundleKey;           // bundle cipher key text (8 characters)
  std::string bundleIv;            // bundle cipher IV text (8 characters)
  std::string desIv;               // DES IV text of the message encryption (8 characters)
  std::string manifestPublicKey;   // Base64 of the Ed25519 key that signs content manifests
  std::string caFile;              // extra trusted certificates for HTTPS ("" = system only)
  std::string appVersion;          // the application's version text
  bool refuseOlderManifest = false;  // refuse content manifests older than one accepted before

  // The settings in force: the built-in defaults until Replace() is called. Read-only: a program
  // replaces them as a whole at its set-up, before anything reads them.
  static const DeploymentSettings& Current();
  // The built-in defaults (config/deployment.json as built into the program). Built-in settings
  // that do not parse are a fault of the build: std::invalid_argument.
  static DeploymentSettings BuiltIn();
  // `base` with the keys of a JSON object text replaced. An unknown key, a value that is not a
  // text (true or false for refuseOlderManifest), or text that is not a JSON object is an error
  // naming `sourceName` and the key; so are a cipher text of a size its cipher does not take (key
  // 16, 24 or 32 bytes; iv 16; bundleKey, bundleIv 8; desIv 8 ASCII characters) and an address
  // that is not empty and cannot be requested (getUrl, url, logServer, loginJsonUrl,
  // CustomRemoteUrl, CustomRemoteUrlIOS, CustomRemoteUrlFallback).
  static core::Result<DeploymentSettings> Overlay(DeploymentSettings base, std::string_view json,
                                                  std::string_view sourceName);
  // Overlay() of a file on the built-in defaults; a file that cannot be read is an error too.
  static core::Result<DeploymentSettings> LoadFile(const std::filesystem::path& file);
  // Makes `settings` the ones in force.
  static void Replace(DeploymentSettings settings);
};
