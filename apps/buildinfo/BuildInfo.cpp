/*
 * Formats the version line that programs print and recognises the lone --version argument that
 * asks for it.
 */
#include "apps/buildinfo/BuildInfo.h"

namespace buildinfo {

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + std::string(Version()) + " (commit " + std::string(Commit()) + ")";
}

// The count of 2 is the program name plus one argument, so "--version 1.2.0" is not taken for this
// request.
bool AskedForVersion(int argc, char** argv) { return argc == 2 && std::string_view(argv[1]) == "--version"; }

}  // namespace buildinfo
