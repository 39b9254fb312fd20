#include "shell/patch/BuiltinCopyCheck.h"

#include "platform/assets/Bundle.h"
#include "platform/assets/Manifest.h"
#include "platform/engine/Engine.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/HostOptions.h"

namespace {

// Whether the manifest's signature holds for the key. A manifest refused for another reason (its
// text, an unusable key) is not this check's business: the package names that fault itself.
bool Verifies(std::string_view manifestText, std::string_view publicKeyBase64) {
  const auto key = assets::PublicKeyFromBase64(publicKeyBase64);
  if (!key) return true;
  const auto read = assets::ReadManifest(manifestText, *key);
  return read || read.error().find("signature") == std::string::npos;
}

}  // namespace

std::optional<std::string> BuiltinManifestProblem(const std::filesystem::path& root, std::string_view package,
                                                  std::string_view publicKeyBase64) {
  const auto versionText = assets::ReadWholeText(root / assets::VersionFileName(package));
  if (!versionText) return std::nullopt;
  const auto readVersion = assets::ReadVersionText(*versionText);
  if (!readVersion) return std::nullopt;
  const std::string& version = *readVersion;
  const std::filesystem::path manifest = root / assets::ManifestFileName(package, version);
  const auto manifestText = assets::ReadWholeText(manifest);
  if (!manifestText || Verifies(*manifestText, publicKeyBase64)) return std::nullopt;

  // The development key is public, so naming it helps: a copy signed with it is the usual cause.
  const std::string developmentKey = DeploymentSettings::BuiltIn().manifestPublicKey;
  const std::string signer = developmentKey != publicKeyBase64 && Verifies(*manifestText, developmentKey)
                                 ? " (it is signed with the development key " + developmentKey + ")"
                                 : "";
  return "content: the built-in copy's manifest " + manifest.string() +
         " does not verify with the deployment settings' manifestPublicKey " + std::string(publicKeyBase64) + signer +
         "; build the built-in copy with the key that signs your content: shell-content --source SOURCE --out SERVED "
         "--version " + version + " --signing-key YOUR-KEY-FILE --builtin " + root.string();
}

std::filesystem::path BuiltinCopyFolder(std::string_view package) {
  if (const auto& root = CurrentHostOptions().builtinRoot; !root.empty()) return root;
  engine::Engine* engine = engine::Engine::Current();
  const std::filesystem::path resources = engine ? engine->Resources().Root() : std::filesystem::path();
  return resources / "Packages" / std::string(package);
}
