/*
 * Checks the game tools that compare and split version texts, read the clock in milliseconds,
 * request a quit and store preferences. The version tests are tables of inputs passed straight to
 * static functions and need no engine. The others run on a fixture that supplies `engine` and
 * `clock`: they set a state or call a tool, then read the effect back through the engine or
 * through a second store opened on the same file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/engine/Prefs.h"
#include "shell/common/GameTools.h"
#include "support/EngineFixture.h"

namespace {

TEST(CheckVersion, compares_dotted_versions) {
  struct Case {
    const char* local;
    const char* target;
    bool mustUpdate;
    const char* why;
  };
  // The result is true for a strictly lower local version, so equal and newer ones both give
  // false. Several rows swap the two sides to catch a comparison that merely looks for a
  // difference.
  const Case cases[] = {
      {"1.2.3", "1.2.4", true, "the last piece is lower"},
      {"1.2.3", "1.2.3", false, "the same version"},
      {"1..2", "1.2", false, "empty pieces are dropped"},
      {" 1 . 2 ", "1.2", false, "pieces are trimmed"},
      {"", "", false, "no version against no requirement"},
      {"1.0.0", "", false, "an empty target is no requirement"},
      {"", "1.0", true, "nothing installed is older than any version"},
      {"1.2", "1.2.0", false, "padded with zeros: 1.2 is 1.2.0"},
      {"1.0.0", "1.0", false, "padded with zeros: 1.0 is 1.0.0"},
      {"1.2", "1.2.1", true, "padded with zeros: 1.2.0 is older than 1.2.1"},
      {"1.2.1", "1.2", false, "padded with zeros: 1.2.1 is newer than 1.2.0"},
      {"1.2.0", "1.2.1", true, "the last piece is lower"},
      {"2.0", "1.5", false, "the first differing piece decides: a newer installation stays"},
      {"1.3.0", "1.2.9", false, "the first differing piece decides"},
      {"1.10", "1.9", false, "pieces are numbers, not texts"},
      {"1.9", "1.10", true, "pieces are numbers, not texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.target + ": " + c.why);
    EXPECT_EQ(GameTools::CheckVersion(c.local, c.target), c.mustUpdate);
  }
}

TEST(CheckVersion, piece_that_is_not_a_32_bit_integer_is_a_number_format_error) {
  EXPECT_THROW(GameTools::CheckVersion("1.a", "1.0"), std::invalid_argument);
  // 99999999999 is all digits but exceeds 2147483647, the largest signed 32-bit integer, so the
  // piece is refused and not wrapped.
  EXPECT_THROW(GameTools::CheckVersion("1.0", "1.99999999999"), std::invalid_argument);
  EXPECT_THROW(GameTools::CheckVersion("1.2x", "1.0"), std::invalid_argument);
  EXPECT_THROW(GameTools::CheckVersion("1.0.0", "1.0.beta"), std::invalid_argument);
  // Every piece is read, also after the piece that decides.
  EXPECT_THROW(GameTools::CheckVersion("2.0", "1.beta"), std::invalid_argument);
}

TEST(SplitVersionSuffix, keeps_the_numeric_start_of_an_installed_version_and_names_the_rest) {
  struct Case {
    const char* text;
    const char* number;
    const char* suffix;
  };
  // A space between the parts belongs to neither: "1.2 (45)" gives "1.2" and "(45)". A text with
  // no number at its start leaves `number` empty and goes whole into `suffix`.
  const Case cases[] = {
      {"1.0.0-rc1", "1.0.0", "-rc1"}, {"1.2 (45)", "1.2", "(45)"}, {"2.3.1", "2.3.1", ""},
      {" 1.0 ", "1.0", ""},           {"beta", "", "beta"},         {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parts = GameTools::SplitVersionSuffix(c.text);
    EXPECT_EQ(parts.number, c.number);
    EXPECT_EQ(parts.suffix, c.suffix);
  }
  // The numeric part compares like any version: a release candidate of 1.0.0 is 1.0.0.
  EXPECT_FALSE(GameTools::CheckVersion(GameTools::SplitVersionSuffix("1.0.0-rc1").number, "1.0.0"));
  EXPECT_TRUE(GameTools::CheckVersion(GameTools::SplitVersionSuffix("1.2 (45)").number, "1.3"));
  EXPECT_TRUE(GameTools::IsVersion("1.2.3"));
  // CheckVersion throws for this same text; IsVersion gives a plain false, so a caller can ask it
  // first.
  EXPECT_FALSE(GameTools::IsVersion("1.99999999999"));
}

class GameToolsWithEngine : public testing_support::EngineFixture {};

TEST_F(GameToolsWithEngine, current_time_rounds_half_milliseconds_to_even) {
  using std::chrono::nanoseconds;
  struct Case {
    long long ns;
    long long ms;
  };
  // Exact halves go to the even neighbour: 1.5 ms and 2.5 ms both give 2, and 0.5 ms gives 0. One
  // nanosecond to either side of 1.5 ms is no tie and goes to the nearest.
  const Case cases[] = {{500'000, 0}, {1'500'000, 2}, {2'500'000, 2}, {1'499'999, 1}, {1'500'001, 2}, {0, 0}};
  for (const auto& c : cases) {
    clock->SetUtc(nanoseconds(c.ns));
    EXPECT_EQ(GameTools::GetCurTime(), c.ms) << c.ns;
  }
}

TEST_F(GameToolsWithEngine, exit_game_asks_the_application_to_quit) {
  EXPECT_FALSE(engine.Application().QuitRequested());
  GameTools::ExitGame();
  EXPECT_TRUE(engine.Application().QuitRequested());
}

TEST_F(GameToolsWithEngine, preference_writes_are_on_disk_when_the_call_returns) {
  PlayerPrefTools::SetString("name", "value");
  PlayerPrefTools::SetInt("count", 3);
  PlayerPrefTools::SetFloat("ratio", 0.5f);
  PlayerPrefTools::DeleteKey("missing");  // succeeds, and still flushes
  // A second store reads the file afresh, so these values come from disk and not from the engine's
  // copy in memory.
  engine::Prefs reread(engine.Preferences().File());
  EXPECT_EQ(reread.GetString("name"), "value");
  EXPECT_EQ(reread.GetInt("count"), 3);
  EXPECT_FLOAT_EQ(reread.GetFloat("ratio"), 0.5f);
  PlayerPrefTools::DeleteKey("name");
  EXPECT_FALSE(engine::Prefs(engine.Preferences().File()).HasKey("name"));
}

}  // namespace
