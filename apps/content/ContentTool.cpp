#include "apps/content/ContentTool.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameTools.h"

namespace contenttool {

namespace fs = std::filesystem;

namespace {

std::uint64_t ParseSequence(const std::string& text) {
  std::uint64_t sequence = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sequence);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError("--sequence " + text + ": not a decimal number");
  return sequence;
}

}  // namespace

ContentOptions ContentOptions::Parse(const std::vector<std::string>& arguments) {
  ContentOptions options;
  std::map<std::string, fs::path*> paths{{"--source", &options.source},          {"--out", &options.out},
                                         {"--rules", &options.rules},            {"--signing-key", &options.signingKey},
                                         {"--settings", &options.settings},      {"--new-signing-key", &options.newSigningKey},
                                         {"--public-key", &options.publicKeyOf}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (i + 1 >= arguments.size()) throw UsageError("option " + name + " needs a value");
    const std::string& value = arguments[++i];
    if (auto it = paths.find(name); it != paths.end())
      *it->second = value;
    else if (name == "--builtin")
      options.builtin.emplace_back(value);
    else if (name == "--version")
      options.version = value;
    else if (name == "--package")
      options.package = value;
    else if (name == "--resign")
      options.resign = value;
    else if (name == "--sequence")
      options.sequence = ParseSequence(value);
    else
      throw UsageError("unknown option " + name);
  }
  if (options.help || !options.newSigningKey.empty() || !options.publicKeyOf.empty()) return options;
  if (!options.resign.empty()) {
    if (options.out.empty() || options.signingKey.empty()) throw UsageError("--resign needs --out and --signing-key");
    return options;
  }
  for (const auto& [name, path] : std::map<std::string, fs::path*>{
           {"--source", &options.source}, {"--out", &options.out}, {"--signing-key", &options.signingKey}})
    if (path->empty()) throw UsageError(name + " is required");
  if (options.version.empty()) throw UsageError("--version is required");
  return options;
}

std::string ContentOptions::Usage() {
  return "usage: shell-content --source DIR --out DIR --version TEXT --signing-key FILE\n"
         "                     [--rules FILE] [--package NAME] [--builtin DIR]... [--settings FILE] [--sequence N]\n"
         "       shell-content --resign VERSION --out DIR --signing-key FILE [--package NAME] [--sequence N]\n"
         "       shell-content --new-signing-key FILE\n"
         "       shell-content --version    (alone: the program's version and commit)\n"
         "       shell-content --public-key FILE\n";
}

namespace {

crypto::Ed25519PrivateKey ReadKey(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read the signing key " + file.string());
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  std::vector<std::uint8_t> seed;
  try {
    seed = crypto::Base64Decode(line);
  } catch (const std::exception& error) {
    throw std::runtime_error("the signing key " + file.string() + " is not Base64 of 32 bytes: " + error.what());
  }
  if (seed.size() != 32) throw std::runtime_error("the signing key " + file.string() + " is not Base64 of 32 bytes");
  return crypto::Ed25519PrivateKey::FromSeed(seed);
}

std::string PublicKeyText(const crypto::Ed25519PrivateKey& key) { return crypto::Base64Encode(key.PublicKey().Raw()); }

}  // namespace

int Run(const ContentOptions& options, std::ostream& out, std::ostream& err) {
  try {
    if (!options.newSigningKey.empty()) {
      if (fs::exists(options.newSigningKey)) throw std::runtime_error(options.newSigningKey.string() + " exists already");
      const auto key = crypto::Ed25519PrivateKey::Generate();
      {
        std::ofstream file(options.newSigningKey);
        file << crypto::Base64Encode(key.Seed()) << "\n";
        if (!file) throw std::runtime_error("cannot write " + options.newSigningKey.string());
      }
      fs::permissions(options.newSigningKey, fs::perms::owner_read | fs::perms::owner_write);
      out << PublicKeyText(key) << "\n";
      return kExitOk;
    }
    if (!options.publicKeyOf.empty()) {
      out << PublicKeyText(ReadKey(options.publicKeyOf)) << "\n";
      return kExitOk;
    }
    if (!options.settings.empty()) {
      auto settings = DeploymentSettings::LoadFile(options.settings);
      if (!settings) throw std::runtime_error(settings.error());
      DeploymentSettings::Replace(std::move(settings).value());
    }
    const auto key = ReadKey(options.signingKey);
    if (!options.resign.empty()) {
      const std::string package = options.package.empty() ? "DefaultPackage" : options.package;
      const auto manifest = assets::ResignManifest(options.out, package, options.resign, key, options.sequence);
      out << "package " << package << " " << manifest.version << " signed again with sequence " << manifest.sequence
          << "\n";
      return kExitOk;
    }
    assets::BuildOptions build;
    build.sourceFolder = options.source;
    build.rulesFile = options.rules;
    build.packageName = options.package;
    build.version = options.version;
    build.outputFolder = options.out;
    build.copies = options.builtin;
    build.signingKey = &key;
    build.sequence = options.sequence;
    build.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
    const auto result = assets::BuildPackage(build);
    out << "package " << result.manifest.package << " " << result.manifest.version << " (sequence "
        << result.manifest.sequence << "): "
        << result.manifest.bundles.size() << " bundles, " << result.manifest.assets.size() << " assets\n";
    for (const auto& bundle : result.manifest.bundles)
      out << "  " << bundle.file << "  " << bundle.size << " bytes" << (bundle.encrypted ? ", encrypted" : "") << "\n";
    return kExitOk;
  } catch (const std::exception& e) {
    err << "shell-content: " << e.what() << "\n";
    return kExitBuildFailed;
  }
}

}  // namespace contenttool
