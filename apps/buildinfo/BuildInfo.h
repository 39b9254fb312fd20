// BuildInfo: the version of the programs and the commit they were built from, for --version.
//
// The build writes both into a generated source at every build (apps/buildinfo/BuildInfo.cmake),
// so a program built from a later commit says so without a new configure. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace buildinfo {

// The project's version ("0.2.0").
std::string_view Version();
// The commit the program was built from (`git describe --always --dirty`), or "unknown" outside
// a git checkout.
std::string_view Commit();
// "<program> <version> (commit <commit>)", the line every program prints for --version.
std::string VersionLine(std::string_view program);
// Whether the command line is "--version" alone (shell-content's --version also names the
// version of the content it builds, with a value after it).
bool AskedForVersion(int argc, char** argv);

}  // namespace buildinfo
