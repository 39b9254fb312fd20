/*
 * Turns shell-content's arguments into checked options and carries out the one job they select:
 * write a key, print a public key, sign an earlier manifest again, or build a package. Parse
 * collects plain texts through cli::CommandLine, converts them and throws UsageError when the
 * chosen job lacks an option. Run acts on the result and turns exceptions into an exit code; it
 * does not repeat the checks for required options, so it relies on options that came from Parse.
 */
#include "apps/content/ContentTool.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

#include "apps/cli/CommandLine.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameTools.h"

namespace contenttool {

namespace fs = std::filesystem;

namespace {

// from_chars takes digits only, with no sign or leading space, and reports a number past 64 bits
// as an error. It stops quietly at the first other character, so the end check is what refuses
// "12x", which would otherwise read as 12.
std::uint64_t ParseSequence(const std::string& text) {
  std::uint64_t sequence = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sequence);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError("--sequence " + text + ": not a decimal number");
  return sequence;
}

// The options as texts, before they are checked.
struct Words {
  // An empty text means the option was not given; CommandLine::Parse refuses an option given with
  // an empty value, so the two cases cannot be mixed up.
  std::string source, out, rules, signingKey, settings, newSigningKey, publicKeyOf, version, package, resign, sequence;
  std::vector<std::string> builtin;
  bool help = false;
  bool wholeFiles = false;
};

constexpr const char* kUsageLines =
    "usage: shell-content --source DIR --out DIR --version TEXT --signing-key FILE\n"
    "                     [--rules FILE] [--package NAME] [--builtin DIR]... [--settings FILE] [--sequence N]\n"
    "                     [--whole-files]\n"
    "       shell-content --resign VERSION --out DIR --signing-key FILE [--package NAME] [--sequence N]\n"
    "       shell-content --new-signing-key FILE\n"
    "       shell-content --public-key FILE\n"
    "       shell-content --version    (alone: the program's version and commit)";

// Parse and Usage both call this, so the help text and the accepted options stay the same set. The
// definitions keep references into `w`, which must outlive `line`.
void Define(cli::CommandLine& line, Words& w) {
  line.Value("--source", "DIR", "the content source folder", w.source);
  line.Value("--out", "DIR", "the output folder a content server serves (bundles, manifest, version file)", w.out);
  line.Value("--version", "TEXT", "the content version built", w.version);
  line.Value("--signing-key", "FILE", "the Ed25519 key that signs the manifest (Base64 of its seed)", w.signingKey);
  line.Value("--rules", "FILE", "the content rules (default: content-rules.json of the source)", w.rules);
  line.Value("--package", "NAME", "the package name (default: the rules', else DefaultPackage)", w.package);
  line.Values("--builtin", "DIR", "a folder that gets the same files (the copy beside a program); may repeat",
              w.builtin);
  line.Value("--settings", "FILE", "deployment settings whose bundle cipher encrypts the bundles", w.settings);
  line.Value("--sequence", "N", "the manifest's sequence (default: one more than the folder's highest)", w.sequence);
  line.Value("--resign", "VERSION", "sign the manifest of an earlier VERSION in --out again, and make it current",
             w.resign);
  line.Value("--new-signing-key", "FILE", "write a new signing key and print its public key", w.newSigningKey);
  line.Value("--public-key", "FILE", "print the public key of a signing key", w.publicKeyOf);
  line.Flag("--whole-files", "no packed files or chunk indexes: every bundle downloads whole", w.wholeFiles);
  line.Flag("-h,--help", "this text", w.help);
}

}  // namespace

ContentOptions ContentOptions::Parse(const std::vector<std::string>& arguments) {
  Words w;
  cli::CommandLine line(kUsageLines, "");
  Define(line, w);
  if (const auto problem = line.Parse(arguments)) {
    switch (problem->kind) {
      case cli::Problem::Kind::UnknownOption: throw UsageError("unknown option " + problem->option);
      case cli::Problem::Kind::MissingValue: throw UsageError("option " + problem->option + " needs a value");
      case cli::Problem::Kind::Other: throw UsageError(problem->option);
    }
  }
  ContentOptions options;
  options.source = w.source;
  options.out = w.out;
  options.rules = w.rules;
  options.signingKey = w.signingKey;
  options.settings = w.settings;
  options.newSigningKey = w.newSigningKey;
  options.publicKeyOf = w.publicKeyOf;
  options.builtin.assign(w.builtin.begin(), w.builtin.end());
  options.version = w.version;
  options.package = w.package;
  options.resign = w.resign;
  // Converted before the early returns below, so a malformed --sequence is refused even beside
  // --help.
  if (!w.sequence.empty()) options.sequence = ParseSequence(w.sequence);
  options.help = w.help;
  options.wholeFiles = w.wholeFiles;
  // These jobs need neither folders nor a version, so they leave before the required options are
  // checked.
  if (options.help || !options.newSigningKey.empty() || !options.publicKeyOf.empty()) return options;
  if (!options.resign.empty()) {
    if (options.out.empty() || options.signingKey.empty()) throw UsageError("--resign needs --out and --signing-key");
    return options;
  }
  // The map walks its names in sorted order: with all three missing, --out is the one reported,
  // then --signing-key, then --source.
  for (const auto& [name, path] : std::map<std::string, fs::path*>{
           {"--source", &options.source}, {"--out", &options.out}, {"--signing-key", &options.signingKey}})
    if (path->empty()) throw UsageError(name + " is required");
  if (options.version.empty()) throw UsageError("--version is required");
  return options;
}

// `words` only gives the definitions something to bind to; nothing is parsed into it.
std::string ContentOptions::Usage() {
  Words words;
  cli::CommandLine line(kUsageLines, "");
  Define(line, words);
  return line.Help();
}

namespace {

// Only the first line counts. Trailing spaces and carriage returns are dropped, so a file with
// Windows line ends still decodes. The length is checked apart from the decoding, because valid
// Base64 can hold any number of bytes: 16 would decode and still be no seed.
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

// The first job that applies wins: a new key, a public key, a re-sign, then a build. `help` is not
// looked at here and kExitUsage is not returned; both are left to the caller.
int Run(const ContentOptions& options, std::ostream& out, std::ostream& err) {
  try {
    if (!options.newSigningKey.empty()) {
      // An existing file is refused because opening it for writing would empty it and lose the key
      // it holds.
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
    // Replaced before the build, since the encrypt callback below passes no key and relies on the
    // settings in force. A re-sign loads them too, so a file that fails to load stops it.
    if (!options.settings.empty()) {
      auto settings = DeploymentSettings::LoadFile(options.settings);
      if (!settings) throw std::runtime_error(settings.error());
      DeploymentSettings::Replace(std::move(settings).value());
    }
    const auto key = ReadKey(options.signingKey);
    if (!options.resign.empty()) {
      // The rules file is not consulted here, so a package that got its name from the rules must
      // be named with --package.
      const std::string package = options.package.empty() ? "DefaultPackage" : options.package;
      const auto manifest = assets::ResignManifest(options.out, package, options.resign, key, options.sequence);
      if (!manifest) throw std::runtime_error(manifest.error());
      out << "package " << package << " " << manifest->version << " signed again with sequence " << manifest->sequence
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
    // Points at the local key, which outlives the BuildPackage call.
    build.signingKey = &key;
    build.sequence = options.sequence;
    build.chunks = !options.wholeFiles;
    build.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
    const auto built = assets::BuildPackage(build);
    if (!built) throw std::runtime_error(built.error());
    const assets::BuildResult& result = *built;
    // Printed from the finished manifest, since the name and the sequence may have been left for
    // the builder to choose.
    out << "package " << result.manifest.package << " " << result.manifest.version << " (sequence "
        << result.manifest.sequence << "): "
        << result.manifest.bundles.size() << " bundles, " << result.manifest.assets.size() << " assets\n";
    // A bundle shows one suffix at most: encrypted wins over packed, and a bundle that is neither
    // ends after its size.
    for (const auto& bundle : result.manifest.bundles)
      out << "  " << bundle.file << "  " << bundle.size << " bytes"
          << (bundle.encrypted ? ", encrypted" : bundle.Chunked() ? ", packed " + std::to_string(bundle.packedSize) : "")
          << "\n";
    return kExitOk;
  } catch (const std::exception& e) {
    err << "shell-content: " << e.what() << "\n";
    return kExitBuildFailed;
  }
}

}  // namespace contenttool
