/*
 * Checks how texts are found by key in tab-separated language files, how the language list is read
 * and searched, and what a lookup gives when a file, key or text is missing. I18NModule holds its
 * texts, list and current language in static state; the Init functions fill it, and a first lookup
 * starts a load by itself. The fixture points the engine at a folder that the test fills, so the
 * files must be written before the call that loads them. That state outlives a fixture, so tests
 * that expect nothing loaded at the start need a fresh process.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "shell/i18n/I18NExtensions.h"
#include "shell/i18n/I18NModule.h"

using I18NFramework::I18NModule;

namespace I18NFramework {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in this one.
// It shows both texts because two values may translate alike and still differ in their origin.
void PrintTo(const I18N& text, std::ostream* out) { *out << "I18N(\"" << text.Translated << "\", \"" << text.Origin << "\")"; }
}  // namespace I18NFramework

namespace {

// An engine whose built-in resources are a folder of the test's own, or the shipped Resources/.
class I18NTest : public ::testing::Test {
 protected:
  // The folder is made before the options because they may name it as the resource directory, and
  // the engine comes last because it takes the finished options. The device language is fixed so
  // that the result does not depend on the machine.
  explicit I18NTest(bool shipped = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "i18n-test-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    engine::EngineOptions options;
    options.clock = std::make_shared<engine::ManualClock>();
    options.resourcesDirectory = shipped ? std::filesystem::path(SHELL_SOURCE_DIR) / "Resources" : folder;
    options.device = engine::Device{};
    options.device->language = "ChineseSimplified";
    engine = std::make_unique<engine::Engine>(std::move(options));
  }
  ~I18NTest() override {
    // The engine goes first, while the folder it reads from still exists.
    engine.reset();
    std::filesystem::remove_all(folder);
  }
  // `name` may contain a folder, as "I18N/en.txt" does, and a file stream does not create folders.
  // Binary mode keeps CR LF as given. The stream is a temporary that closes at the end of its
  // statement, so the file is complete when Write returns.
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  std::filesystem::path folder;
  std::unique_ptr<engine::Engine> engine;
};

// The engine reads the shipped folder here, so files made with Write would go unseen.
class ShippedTables : public I18NTest {
 protected:
  ShippedTables() : I18NTest(true) {}
};

TEST_F(ShippedTables, the_first_lookup_loads_the_list_and_english) {
  EXPECT_FALSE(I18NModule::IsInited());
  // No Init call comes before this: the lookup itself loads the list and then English, the
  // language used when none was set.
  EXPECT_EQ(I18NModule::Str(100267), "Fetching the configuration");
  EXPECT_TRUE(I18NModule::IsInited());
  EXPECT_EQ(I18NModule::Lang(), "en");
  EXPECT_EQ(I18NModule::LangList(), (std::vector<std::string>{"en", "zh"}));
}

TEST_F(ShippedTables, both_languages_have_every_launcher_text) {
  const int keys[] = {100267, 100268, 100269, 100270, 70000182, 70000212, 1, 2, 3, 4, 5, 1001, 1002, 1003};
  std::vector<std::string> english;
  I18NModule::InitModuleLang("en", true);
  for (int key : keys) {
    english.push_back(I18NModule::Str(key));
    // A missing text comes back as its key, so a result equal to the key means that the table has
    // no entry.
    EXPECT_NE(english.back(), std::to_string(key)) << "en " << key;
  }
  I18NModule::InitModuleLang("zh", true);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    const std::string chinese = I18NModule::Str(keys[i]);
    EXPECT_NE(chinese, std::to_string(keys[i])) << "zh " << keys[i];
    // The text must also differ from the English one, which catches an entry copied without being
    // translated.
    EXPECT_NE(chinese, english[i]) << "zh " << keys[i];
  }
  EXPECT_EQ(I18NModule::Str(100269), "正在下载资源");
  EXPECT_EQ(I18NModule::StrFormat(100270, "3.50", "10.00"), "正在下载资源 3.50MB/10.00MB");
  EXPECT_EQ(I18NModule::Str(999), "999");  // a code without a text shows the code
}

TEST_F(ShippedTables, a_helper_component_loads_its_language_when_created) {
  engine->LoadSceneFromText("S", R"({"entities":[{"name":"I18N","components":[{"type":"I18NHelper","_langName":"zh"}]}]})",
                            engine::SceneMode::Single, "s.json");
  EXPECT_FALSE(I18NModule::IsInited());  // nothing registered the type yet: the component was skipped
  RegisterI18NTypes(engine->Types());
  // The same scene once more: with the type registered, the component is created and loads the
  // language named in _langName.
  engine->LoadSceneFromText("S", R"({"entities":[{"name":"I18N","components":[{"type":"I18NHelper","_langName":"zh"}]}]})",
                            engine::SceneMode::Single, "s.json");
  EXPECT_EQ(I18NModule::Lang(), "zh");
  EXPECT_EQ(I18NModule::Str(100268), "正在检测设备");
  EXPECT_EQ(I18NHelper::GetTextByLangId("zh"), "");
}

TEST(I18NFileFormats, language_records_need_three_fields_and_unescape_in_order) {
  // A tab plus line feed ends a record and a single tab parts its fields. Record 4 shows the order
  // of unescaping: in its text a\tb\\n the last backslash and the n become a line feed, and the
  // backslash before them stays. Repeated keys are all kept, in file order.
  const auto records = I18NModule::ParseLangFile(
      "1\tone\tcomment\t\n"
      "2\ttwo only\t\n"                 // key and text, no third field: ignored
      "3\tline one\\nline two\t\t\n"     // an empty third field counts
      "4\ta\\tb\\\\n\tc\textra\tmore\t\n"
      "\tempty key\tc\t\n"
      "1\tone again\tc\t\n"
      "5\tlast\tno separator after it");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"1", "one"}, {"3", "line one\nline two"}, {"4", "a\tb\\\n"}, {"", "empty key"}, {"1", "one again"}, {"5", "last"}};
  EXPECT_EQ(records, expected);
  EXPECT_TRUE(I18NModule::ParseLangFile("").empty());
  EXPECT_TRUE(I18NModule::ParseLangFile("1\tone\tc\r\n2\ttwo\tc\r\n").size() == 1);  // CR LF joins records
}

TEST(I18NFileFormats, the_language_list_keeps_every_piece_between_cr_lf) {
  using List = std::vector<std::string>;
  // Each CR LF adds a piece, so a list that ends in one gets an empty last entry, and an empty
  // text still gives one entry.
  EXPECT_EQ(I18NModule::ParseLangList("en\r\nzh"), (List{"en", "zh"}));
  EXPECT_EQ(I18NModule::ParseLangList("en\r\nzh\r\n"), (List{"en", "zh", ""}));
  EXPECT_EQ(I18NModule::ParseLangList(""), (List{""}));
  EXPECT_EQ(I18NModule::ParseLangList("en\nzh"), (List{"en\nzh"}));
}

TEST_F(I18NTest, later_records_replace_earlier_ones_and_empty_texts_fall_back_to_the_key) {
  Write("I18N/lang.txt", "en");
  Write("I18N/en.txt", "k\tfirst\tc\t\nk\tsecond\tc\t\nblank\t\tc\t\n");
  EXPECT_EQ(I18NModule::Str(std::string("k")), "second");
  // `found` starts as the opposite of what is expected, so the call has to write it. The record
  // for "blank" is valid, but its empty text counts as not found and the key is returned.
  bool found = true;
  EXPECT_EQ(I18NModule::Str(std::string("blank"), found), I18NFramework::I18N("blank"));
  EXPECT_FALSE(found);
  EXPECT_EQ(I18NModule::Str(std::string("k"), found), I18NFramework::I18N("second", "k"));
  EXPECT_TRUE(found);
}

TEST_F(I18NTest, missing_keys_give_null_and_the_empty_key_is_a_key_like_any_other) {
  // The texts are handed over directly, so no file is needed for the lookups below.
  I18NModule::InitStrDict({{"", "empty key"}, {"a", "A"}});
  bool found = true;
  EXPECT_EQ(I18NModule::Str(std::nullopt), "Null");
  EXPECT_EQ(I18NModule::Str(std::nullopt, found), std::nullopt);
  EXPECT_FALSE(found);
  EXPECT_EQ(I18NModule::Str2(std::nullopt, "nf"), "Null");
  EXPECT_EQ(I18NModule::Str2(std::string("a"), "nf"), "A");
  // For a key without a text, Str2 gives the caller's own fallback, while ToI18N below gives the
  // key.
  EXPECT_EQ(I18NModule::Str2(std::string("b"), "nf"), "nf");
  EXPECT_EQ(I18NModule::Str(std::string("")), "empty key");
  EXPECT_EQ(I18N::Str(std::string("a")), "A");
  EXPECT_EQ(I18NExtensions::ToI18N(std::string("b")), "b");
}

TEST_F(I18NTest, str_format_fills_the_placeholders_or_gives_the_code) {
  I18NModule::InitStrDict({{"100270", "{0}MB/{1}MB"}, {"7", "{2} of {0}"}, {"8", "{0:F2}%"}, {"9", "{0"}});
  EXPECT_EQ(I18NModule::StrFormat(100270, "3.50", "10.00"), "3.50MB/10.00MB");
  // "{2}" asks for a third argument and two are given, so the text cannot be filled and the code
  // is returned.
  EXPECT_EQ(I18NModule::StrFormat(7, 1, 2), "7");
  // F2 means two decimals: 42.5 becomes "42.50".
  EXPECT_EQ(I18NModule::StrFormat(8, 42.5f), "42.50%");
  EXPECT_EQ(I18NModule::StrFormat(9, 1), "9");
  EXPECT_EQ(I18NModule::StrFormat(10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "10");  // no text: the key, no items
}

TEST_F(I18NTest, a_missing_list_leaves_the_tables_unloaded_until_reset) {
  EXPECT_EQ(I18NModule::Str(100267), "100267");
  // IsInited is false both before a load and after a failed one, so it cannot tell the two apart.
  EXPECT_FALSE(I18NModule::IsInited());
  Write("I18N/lang.txt", "en");
  Write("I18N/en.txt", "100267\tloaded\tc\t\n");
  EXPECT_EQ(I18NModule::Str(100267), "100267");  // a load was started: no new one until Reset
  I18NModule::Reset();
  EXPECT_EQ(I18NModule::Str(100267), "loaded");
}

TEST_F(I18NTest, a_missing_language_file_keeps_the_old_texts) {
  Write("I18N/lang.txt", "en\r\nfr");
  Write("I18N/en.txt", "1\tone\tc\t\n");
  I18NModule::InitModuleLang("en", true);
  I18NModule::InitModuleLang("fr", true);  // no fr file
  EXPECT_FALSE(I18NModule::IsInited());
  // The failed load has already switched the language but not the texts: Lang() says "fr" while
  // lookups still give English.
  EXPECT_EQ(I18NModule::Str(1), "one");
  EXPECT_EQ(I18NModule::Lang(), "fr");
  // Each initialisation appended the list again.
  EXPECT_EQ(I18NModule::LangList(), (std::vector<std::string>{"en", "fr", "en", "fr"}));
}

TEST_F(I18NTest, set_lang_changes_only_what_the_next_init_lang_loads) {
  Write("I18N/lang.txt", "en\r\nzh");
  Write("I18N/en.txt", "1\tone\tc\t\n");
  Write("I18N/zh.txt", "1\t一\tc\t\n");
  I18NModule::Init(true);
  // SetLang moves LangIndex at once, but the loaded texts stay English until InitLang reads the
  // file of the new language.
  I18NModule::SetLang("zh");
  EXPECT_EQ(I18NModule::Str(1), "one");
  EXPECT_EQ(I18NModule::LangIndex(), 1);
  I18NModule::InitLang(true);
  EXPECT_EQ(I18NModule::Str(1), "一");
}

TEST_F(I18NTest, language_list_lookups) {
  EXPECT_EQ(I18NModule::GetLangByIndex(0), "");
  EXPECT_EQ(I18NModule::GetSystemLanguage(), "ChineseSimplified");  // empty list: the device's
  EXPECT_EQ(I18NModule::InitLangIndex(), 0);
  Write("I18N/lang.txt", "zh\r\nen\r\nja");
  I18NModule::Init(true);
  EXPECT_EQ(I18NModule::GetIndexByLang("en"), 1);
  EXPECT_EQ(I18NModule::GetIndexByLang("fr"), -1);
  EXPECT_EQ(I18NModule::GetLangByIndex(2), "ja");
  // An index outside the list gives the first entry, both at the upper end and below zero. With an
  // empty list, as at the start of this test, the result is an empty text.
  EXPECT_EQ(I18NModule::GetLangByIndex(3), "zh");  // the count: the first entry
  EXPECT_EQ(I18NModule::GetLangByIndex(-1), "zh");
  // The second argument decides: "ja" is in the list whatever the first one says, and "fr" is not,
  // even with "ja" beside it.
  EXPECT_TRUE(I18NModule::FindInLangList("anything", "ja"));
  EXPECT_FALSE(I18NModule::FindInLangList("ja", "fr"));
  EXPECT_EQ(I18NModule::GetSystemLanguage(), "zh");
  EXPECT_EQ(I18NModule::LangIndex(), 1);  // Lang() is "en" when none was set
}

// Each list in a process of its own: the list is appended to, never cleared.
class InitLangIndex : public I18NTest, public ::testing::WithParamInterface<std::pair<std::string, int>> {};

// A list without "en" gives 0, the same as a list that starts with it, so 0 does not prove that
// English is there.
TEST_P(InitLangIndex, is_the_index_of_english_or_zero) {
  Write("I18N/lang.txt", GetParam().first);
  I18NModule::Init(true);
  EXPECT_EQ(I18NModule::InitLangIndex(), GetParam().second) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(Lists, InitLangIndex,
                         ::testing::Values(std::pair<std::string, int>{"en\r\nzh", 0}, std::pair<std::string, int>{"zh\r\nen", 1}, std::pair<std::string, int>{"zh", 0}),
                         [](const auto& info) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, so "zh\r\nen" becomes "zh__en".
                           std::string name = info.param.first;
                           for (char& c : name) c = (c == '\r' || c == '\n') ? '_' : c;
                           return name;
                         });

TEST(I18NValues, translated_and_origin_texts) {
  const I18NFramework::I18N both("Hallo", "hello");
  const I18NFramework::I18N one("hello");
  // The implicit conversion to a string gives the translated text, not the origin. The constructor
  // with one argument puts its text into both.
  const std::string shown = both;
  EXPECT_EQ(shown, "Hallo");
  EXPECT_EQ(both.ToString(), "Hallo");
  EXPECT_EQ(both.Origin, "hello");
  EXPECT_EQ(one.Translated, "hello");
  EXPECT_EQ(one.Origin, "hello");
  // The leading :: picks the global I18N, a name separate from I18NFramework::I18N above.
  const ::I18N shells("x");
  EXPECT_EQ(shells.Translated, "x");
  struct Row {};
  // An empty value is replaced by the default, which then serves as origin as well.
  EXPECT_EQ(I18NExtensions::Get_I18N(Row{}, "", "default"), I18NFramework::I18N("default"));
  EXPECT_EQ(I18NExtensions::Get_I18N(Row{}, "v", "default"), I18NFramework::I18N("v"));
}

}  // namespace
