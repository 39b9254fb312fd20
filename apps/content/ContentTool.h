// shell-content's command line and run: builds a content package from a content source folder.
//
//   shell-content --source DIR --out DIR --version TEXT --signing-key FILE
//                 [--rules FILE] [--package NAME] [--builtin DIR]... [--settings FILE] [--sequence N]
//                 [--whole-files]
//   shell-content --resign VERSION --out DIR --signing-key FILE [--package NAME] [--sequence N]
//   shell-content --new-signing-key FILE      writes a new key, prints its public key
//   shell-content --public-key FILE           prints the public key of a signing key
//
// The signing key file holds the Base64 of an Ed25519 seed (32 bytes) on one line; the public
// key printed is what the deployment settings' "manifestPublicKey" takes. Encrypted bundles use
// the bundle cipher of the deployment settings (the built-in ones, or --settings FILE). The
// output folder gets the bundles, the signed manifest and the version file, and beside each
// unencrypted bundle its packed file and chunk index (not with --whole-files: every bundle then
// downloads whole); each --builtin folder (the copy that ships beside a program) gets the same
// files but the packed files and indexes. The manifest's sequence is one more
// than the highest of the output folder's manifests, or --sequence N. --resign signs the manifest
// of an earlier VERSION in the folder again with a new sequence (the same rule) and makes the
// folder's version file name it: a deliberate rollback that devices refusing older manifests
// accept.
//
// Not for serving content (the development services do that). Single-threaded.
#pragma once

#include <filesystem>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace contenttool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBuildFailed = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ContentOptions {
  std::filesystem::path source, out, rules, signingKey, settings, newSigningKey, publicKeyOf;
  std::vector<std::filesystem::path> builtin;
  std::string version, package, resign;
  std::optional<std::uint64_t> sequence;
  bool help = false;
  bool wholeFiles = false;  // no packed files or chunk indexes: every bundle downloads whole

  // Reads the arguments (without the program name); throws UsageError.
  static ContentOptions Parse(const std::vector<std::string>& arguments);
  static std::string Usage();
};

// Does what the options ask, writing what it did to `out` and problems to `err`; the exit code.
int Run(const ContentOptions& options, std::ostream& out, std::ostream& err);

}  // namespace contenttool
