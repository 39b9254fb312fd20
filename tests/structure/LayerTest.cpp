// The layers hold: every #include "..." of the tree follows the one table of allowed arrows
// (layers.txt beside this file), and the table's platform arrows are the platform libraries'
// CMake links. A new arrow fails with the file, the line and the table entry to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = SHELL_SOURCE_DIR;
const fs::path kTable = kRoot / "tests/structure/layers.txt";
// The folders whose sources are checked; node_modules (the wallet tests' npm packages) is not ours.
const char* const kTrees[] = {"apps", "shell", "platform", "include", "demo", "templates", "tests", "bench"};

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The table: each folder's targets as written, and the line that holds them.
struct Layers {
  std::map<std::string, std::vector<std::string>> targets;
  std::map<std::string, int> lines;
  std::vector<std::string> problems;  // lines that could not be read

  static Layers Read(const fs::path& file) {
    Layers layers;
    std::istringstream in(Slurp(file));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::string folder;
      if (!(words >> folder)) continue;
      if (folder.back() != ':' || layers.targets.contains(folder.substr(0, folder.size() - 1))) {
        layers.problems.push_back("line " + std::to_string(number) + ": not a new \"FOLDER: TARGET...\" entry");
        continue;
      }
      folder.pop_back();
      auto& targets = layers.targets[folder];
      layers.lines[folder] = number;
      for (std::string target; words >> target;) targets.push_back(target);
    }
    return layers;
  }

  // The folder of the table that holds `path` (the longest), or "".
  std::string FolderOf(const std::string& path) const {
    std::string best;
    for (const auto& [folder, targets] : this->targets)
      if (Under(path, folder) && folder.size() > best.size()) best = folder;
    return best;
  }

  // What `folder` may include: folders (with what they may include in turn) and single headers.
  void Allowed(const std::string& folder, std::set<std::string>& folders, std::set<std::string>& headers) const {
    if (!folders.insert(folder).second) return;
    const auto found = targets.find(folder);
    if (found == targets.end()) return;
    for (const std::string& target : found->second) {
      if (target.size() > 2 && target.ends_with("/*")) {
        const std::string prefix = target.substr(0, target.size() - 2);
        for (const auto& [other, unused] : targets)
          if (Under(other, prefix)) Allowed(other, folders, headers);
      } else if (targets.contains(target)) {
        Allowed(target, folders, headers);
      } else {
        headers.insert(target);
      }
    }
  }
};

// Where an include names a file: beside the including file, from the root, from the public
// headers' folder, or from the tests' and the benchmarks' own include folders; "" when none has it.
std::string Resolve(const fs::path& including, const std::string& name) {
  const fs::path candidates[] = {including.parent_path() / name, kRoot / name, kRoot / "include" / name,
                                 kRoot / "tests" / name, kRoot / "bench" / name};
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate)) return fs::relative(fs::weakly_canonical(candidate), kRoot).generic_string();
  return {};
}

// Every violation of the table in the tree, one line each: the file, the line and what to change.
std::vector<std::string> Violations(const Layers& layers) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex source(R"(\.(h|hpp|cpp|cc|c|inl)$)");
  std::vector<std::string> found;
  std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> allowed;
  for (const char* tree : kTrees) {
    if (!fs::is_directory(kRoot / tree)) continue;
    for (auto it = fs::recursive_directory_iterator(kRoot / tree); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "node_modules") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || !std::regex_search(it->path().filename().string(), source)) continue;
      const std::string file = fs::relative(it->path(), kRoot).generic_string();
      const std::string folder = layers.FolderOf(file);
      if (folder.empty()) {
        found.push_back(file + ": no folder of " + kTable.filename().string() +
                        " holds it; add an entry for its folder");
        continue;
      }
      if (!allowed.contains(folder)) layers.Allowed(folder, allowed[folder].first, allowed[folder].second);
      const auto& [folders, headers] = allowed[folder];
      std::istringstream lines(Slurp(it->path()));
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const std::string target = Resolve(it->path(), match[1]);
        if (target.empty()) {
          found.push_back(where + "includes \"" + match[1].str() + "\", which is no file of the tree");
          continue;
        }
        const std::string targetFolder = layers.FolderOf(target);
        if (targetFolder == folder || folders.contains(targetFolder) || headers.contains(target)) continue;
        const std::string named = targetFolder.empty() ? std::string("in no folder of the table") : targetFolder;
        std::string change;
        if (Under(folder, "platform") && !Under(target, "platform"))
          change = "platform/ includes only platform/: move what it needs down, or drop the include";
        else
          change = "add " + (targetFolder.empty() ? target : targetFolder) + " to the entry \"" + folder + ":\" (" +
                   kTable.filename().string() + " line " + std::to_string(layers.lines.at(folder)) + ")" +
                   (Under(folder, "platform") ? " and to its CMake DEPS" : "") + ", or drop the include";
        found.push_back(where + "includes \"" + match[1].str() + "\" (" + named + "), which " + folder +
                        " may not include: " + change);
      }
    }
  }
  return found;
}

// The platform libraries that platform/NAME's CMake target links (its DEPS platform::...).
std::set<std::string> CMakeDeps(const std::string& name) {
  const std::string text = Slurp(kRoot / "platform" / name / "CMakeLists.txt");
  std::set<std::string> deps;
  const auto call = text.find("shell_add_library(platform_" + name);
  if (call == std::string::npos) return {"(no shell_add_library(platform_" + name + " ...))"};
  const std::string args = text.substr(call, text.find(')', call) - call);
  static const std::regex dep(R"(platform::(\w+))");
  for (auto m = std::sregex_iterator(args.begin(), args.end(), dep); m != std::sregex_iterator(); ++m)
    deps.insert("platform/" + (*m)[1].str());
  return deps;
}

TEST(Layers, the_table_reads_runs_one_way_and_its_platform_arrows_are_the_cmake_links) {
  const Layers layers = Layers::Read(kTable);
  EXPECT_EQ(layers.problems, std::vector<std::string>{});
  // One way: no folder reaches itself again through the folders it may include (the single
  // headers of a tie are no arrow to their folder).
  for (const auto& [folder, targets] : layers.targets) {
    std::set<std::string> reached, headers;
    for (const std::string& target : targets)
      if (target != folder) layers.Allowed(target, reached, headers);
    for (const std::string& target : targets) {
      if (!target.ends_with("/*")) continue;
      for (const auto& [other, unused] : layers.targets)
        if (other != folder && Under(other, target.substr(0, target.size() - 2)))
          layers.Allowed(other, reached, headers);
    }
    EXPECT_FALSE(reached.contains(folder)) << "\"" << folder << ":\" (line " << layers.lines.at(folder)
                                           << ") reaches itself again: the arrows run in a circle";
  }
  ASSERT_TRUE(layers.targets.contains("platform/core"));
  for (const auto& entry : fs::directory_iterator(kRoot / "platform")) {
    if (!entry.is_directory()) continue;
    const std::string folder = "platform/" + entry.path().filename().string();
    SCOPED_TRACE(folder);
    ASSERT_TRUE(layers.targets.contains(folder)) << "no entry \"" << folder << ":\" in " << kTable;
    const auto& targets = layers.targets.at(folder);
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()), CMakeDeps(entry.path().filename().string()))
        << "the entry \"" << folder << ":\" (line " << layers.lines.at(folder) << ") and DEPS in "
        << folder << "/CMakeLists.txt differ";
  }
}

TEST(Layers, every_include_of_the_tree_follows_the_table) {
  const Layers layers = Layers::Read(kTable);
  const std::vector<std::string> violations = Violations(layers);
  std::string report;
  for (const std::string& violation : violations) report += violation + "\n";
  EXPECT_TRUE(violations.empty()) << violations.size() << " include(s) against " << kTable << ":\n" << report;
}

}  // namespace
