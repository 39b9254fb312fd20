/*
 * Looks up files by name beneath one root folder, against a small tree written to disk before each
 * test. Three outcomes are kept apart: a name that resolves gives its content and logs nothing, a
 * name that matches no file gives an error and logs nothing, and a name that could reach outside
 * the root gives an error and one warning. The resources object is built with the fixture, before
 * SetUp writes the tree, so lookups have to see files that appeared after construction.
 */
#include "platform/engine/BuiltinResources.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using engine::BuiltinResources;
using engine::LogLevel;

// A Resources/ folder as a program ships it, with a secret file beside it.
class BuiltinResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _folder.Write("Resources/I18N/lang.txt", "en\r\nzh");
    _folder.Write("Resources/I18N/en.txt", "english");
    _folder.Write("Resources/I18N/en.bytes", "english bytes");  // sorts before en.txt
    _folder.Write("Resources/I18N/english.txt", "not en");
    _folder.Write("Resources/TextAssets/version", "exact");
    _folder.Write("Resources/TextAssets/version.txt", "with extension");
    _folder.Write("Resources/Scenes/Launcher.scene.json", "scene");
    _folder.Write("Resources/Scenes/Empty.json", "");
    // The explicit length keeps the zero byte: built from the bare literal, the string would end
    // after 'a'.
    _folder.Write("Resources/top.txt", std::string("a\0b", 3));
    // A directory whose name looks like "Folder" plus an extension, so that a lookup of "Folder"
    // has a tempting match that is not a file.
    fs::create_directories(_folder / "Resources/Folder.d/x");
    _folder.Write("secret.txt", "secret");
    fs::create_symlink(_folder / "secret.txt", _folder / "Resources/I18N/leak.txt");
    fs::create_symlink(_folder / "Resources/I18N/en.txt", _folder / "Resources/alias.txt");
  }

  enginetest::TempFolder _folder;
  // Must stay below _folder: members are initialised in declaration order and this initialiser
  // reads it.
  BuiltinResources _resources{_folder / "Resources"};
};

TEST_F(BuiltinResourcesTest, names_without_extension_find_their_files) {
  const std::pair<const char*, const char*> cases[] = {
      {"I18N/lang", "en\r\nzh"},
      {"I18N/en", "english bytes"},          // several matches: the first in sorted order
      {"I18N/en.txt", "english"},            // an exact name
      {"TextAssets/version", "exact"},       // an exact file beats one with an extension
      {"Scenes/Launcher.scene", "scene"},    // only the last extension is dropped
      {"Scenes/Empty", ""},
      {"alias", "english"},                  // a link that stays inside the folder
      {"./I18N//lang", "en\r\nzh"},
  };
  engine::ScopedLogCapture log;
  for (const auto& [path, content] : cases) {
    SCOPED_TRACE(path);
    const auto text = _resources.LoadText(path);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, content);
  }
  const auto bytes = _resources.Load("top");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{'a', 0, 'b'}));
  EXPECT_EQ(_resources.Find("I18N/lang"), _folder / "Resources/I18N/lang.txt");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BuiltinResourcesTest, missing_resources_give_no_value_quietly) {
  engine::ScopedLogCapture log;
  // "Scenes/Launcher" misses because dropping the last extension of Launcher.scene.json leaves
  // Launcher.scene, and "I18N/en.t" because a partial extension is no match.
  for (const char* path : {"I18N/fr", "Scenes/Launcher", "I18N", "Folder", "Folder.d", "None/x",
                           "I18N/", "I18N/en.t"}) {
    const auto loaded = _resources.Load(path);
    EXPECT_FALSE(loaded.ok()) << path;
    EXPECT_NE(loaded.error().find("no built-in resource"), std::string::npos) << loaded.error();
  }
  EXPECT_FALSE(BuiltinResources(_folder / "NoSuchFolder").Load("I18N/en").ok());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BuiltinResourcesTest, paths_that_could_leave_the_folder_are_refused_with_a_warning) {
  // Strings rather than char pointers, since one entry holds a zero byte: "I18N/en" is 7
  // characters, the zero 1 and ".txt" 4, hence the length 12.
  const std::string refused[] = {
      "",
      (_folder / "secret").string(),  // absolute
      "../secret",
      "I18N/../../secret",
      "I18N/..",
      "I18N\\en",
      std::string("I18N/en\0.txt", 12),
      "I18N/leak",  // a link inside the folder to a file outside it
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    // A new capture for each path, so the count of one below belongs to that path alone.
    engine::ScopedLogCapture log;
    const auto loaded = _resources.Load(path);
    EXPECT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("refused"), std::string::npos) << loaded.error();
    EXPECT_EQ(log.Count(LogLevel::Warning, "built-in resources"), 1u);
  }
}

}  // namespace
