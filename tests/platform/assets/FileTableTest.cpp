#include "platform/assets/FileTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "platform/assets/Internal.h"

namespace {

namespace fs = std::filesystem;
using assets::detail::FileTable;

// Everything the table holds, by name, as an iteration sees it.
std::map<std::string, std::uint64_t> Contents(const FileTable& table) {
  std::map<std::string, std::uint64_t> seen;
  for (const auto& file : table) EXPECT_TRUE(seen.emplace(file.name, file.size).second) << file.name;
  return seen;
}

void ExpectSame(const FileTable& table, const std::map<std::string, std::uint64_t>& model) {
  ASSERT_EQ(table.size(), model.size());
  EXPECT_EQ(Contents(table), model);
  for (const auto& [name, size] : model) {
    const std::uint64_t* found = table.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(*found, size) << name;
  }
}

TEST(FileTable, agrees_with_a_map_through_growth_erasing_and_reuse_of_names) {
  // A few hundred names in tables from the smallest up, so probe runs collide, wrap round the end
  // and are shifted back by erasing; the names differ in their last bytes and lengths alike.
  std::mt19937 random(7);
  FileTable table;
  std::map<std::string, std::uint64_t> model;
  const auto name = [](unsigned n) { return "bundle_" + std::to_string(n % 97) + std::string(n % 5, 'x') + ".b"; };
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 3000; ++step) {
      const std::string file = name(random() % 485);
      if (random() % 3 == 0) {
        EXPECT_EQ(table.erase(file), model.erase(file) == 1) << file;
        EXPECT_EQ(table.find(file), nullptr) << file;
      } else {
        const std::uint64_t size = random();
        table.set(file, size);
        model[file] = size;
      }
    }
    ExpectSame(table, model);
    // Emptied by erasing all: nothing is found and filling again starts afresh.
    if (round == 3) {
      for (const auto& [file, size] : model) EXPECT_TRUE(table.erase(file));
      model.clear();
      ExpectSame(table, model);
      EXPECT_FALSE(table.erase("bundle_1.b"));
    }
  }
  EXPECT_EQ(table.find(""), nullptr);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(name(1)), nullptr);
}

TEST(FileTable, takes_new_names_that_point_into_its_own_names_while_it_grows) {
  // A name erased earlier leaves its bytes behind, so growing moves the names that remain: the
  // prefixes of the long name added below are each read from the table itself as it grows.
  FileTable table;
  const std::string longest(300, 'n');
  table.set(longest, 300);
  table.set("erased", 1);
  ASSERT_TRUE(table.erase("erased"));
  std::map<std::string, std::uint64_t> model{{longest, 300}};
  for (std::size_t length = 1; length < 100; ++length) {
    const std::string_view own = (*table.begin()).name;  // the long name: the first entry
    table.set(own.substr(0, length), length);
    model[longest.substr(0, length)] = length;
  }
  ExpectSame(table, model);
  // A name of the table set again is the same entry with a new size.
  table.set((*table.begin()).name, 5);
  EXPECT_EQ(*table.find(longest), 5u);
  EXPECT_EQ(table.size(), model.size());
}

TEST(FileTable, a_folder_listing_holds_its_regular_files_with_or_without_sizes) {
  const fs::path folder = fs::temp_directory_path() / ("file-table-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "three") << "abc";
  std::ofstream(folder / "empty");
  fs::create_symlink(folder / "three", folder / "link");
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  fs::create_symlink(folder / "sub", folder / "folder-link");

  using assets::detail::FolderSizes;
  using assets::detail::kSizeNotRead;
  EXPECT_EQ(Contents(assets::detail::ScanFolder(folder, FolderSizes::Read)),
            (std::map<std::string, std::uint64_t>{{"empty", 0}, {"link", 3}, {"three", 3}}));
  const std::uint64_t none = kSizeNotRead;
  EXPECT_EQ(Contents(assets::detail::ScanFolder(folder, FolderSizes::NotRead)),
            (std::map<std::string, std::uint64_t>{{"empty", none}, {"link", none}, {"three", none}}));
  EXPECT_TRUE(assets::detail::ScanFolder(folder / "missing", FolderSizes::Read).empty());
  fs::remove_all(folder);
}

}  // namespace
