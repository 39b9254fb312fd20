// BuiltinCopyCheck: whether the built-in copy of a package (the one that ships beside the program)
// was signed with the key the deployment settings name.
//
// A studio that signs its content with its own key but ships the development build's built-in
// copy has a launcher that refuses that copy on its very first start, and the player only sees
// the failed-update tip. The launch runs this check once at start, so that the log (and, in a
// debug build, the screen) says which key, which file and what to run. The check reads two small
// files and verifies one signature. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Why the built-in manifest of `package` below `root` does not verify with the Ed25519 public key
// `publicKeyBase64`, in one line naming the key, the file and the command that builds a copy with
// the right key. No value when it verifies, and when the copy has no version file or manifest (the
// package says so itself when it opens the copy).
std::optional<std::string> BuiltinManifestProblem(const std::filesystem::path& root, std::string_view package,
                                                  std::string_view publicKeyBase64);

// The folder of the built-in copy of `package` that the content update opens: the launcher's
// --builtin folder, else "Packages/<package>" below the built-in resources.
std::filesystem::path BuiltinCopyFolder(std::string_view package);
