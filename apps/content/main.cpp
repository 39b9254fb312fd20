// shell-content: the content builder. Everything but reading the command line lives in the
// content_tool library.
#include <iostream>
#include <string>
#include <vector>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/content/ContentTool.h"

int main(int argc, char** argv) {
  // This test must come before Parse, where --version is an option with a value: alone, it would
  // be refused as a usage error.
  if (buildinfo::AskedForVersion(argc, argv)) {
    std::cout << buildinfo::VersionLine("shell-content") << "\n";
    return contenttool::kExitOk;
  }
  contenttool::ContentOptions options;
  try {
    options = contenttool::ContentOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const contenttool::UsageError& error) {
    // Usage goes to the error stream here, but to standard output when --help asked for it, so
    // that requested help can be piped.
    std::cerr << "shell-content: " << error.what() << "\n" << contenttool::ContentOptions::Usage();
    return contenttool::kExitUsage;
  }
  if (options.help) {
    std::cout << contenttool::ContentOptions::Usage();
    return contenttool::kExitOk;
  }
  return contenttool::Run(options, std::cout, std::cerr);
}
