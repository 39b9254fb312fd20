// The crash-loop guard over real preferences: what counts as a dead start, what clears the count,
// and when the module is checked first or refused.
#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "shell/patch/ModuleStartGuard.h"
#include "support/EngineFixture.h"

namespace {

class ModuleStartGuardTest : public testing_support::EngineFixture {
 protected:
  ~ModuleStartGuardTest() override {
    for (std::string_view key : {ModuleStartGuard::PendingKey, ModuleStartGuard::FailedKey, ModuleStartGuard::CountKey})
      engine.Preferences().DeleteKey(key);
  }
  // One start that loads `module` of `version` and dies before it settles; the next start's note.
  void DeadStart(const std::string& version, const std::string& module) {
    ASSERT_TRUE(guard.MayStart(version, module));
    guard.NoteEarlierStart();
  }
  ModuleStartGuard& guard = ModuleStartGuard::Instance();
  engine::ScopedLogCapture quiet;
};

TEST_F(ModuleStartGuardTest, dead_starts_of_one_module_ask_for_the_whole_check_at_two_and_refuse_it_from_three) {
  const struct {
    int dead;
    bool wholeCheck;
    bool mayStart;
  } steps[] = {{0, false, true}, {1, false, true}, {2, true, true}, {3, false, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.dead);
    EXPECT_EQ(guard.DeadStarts(), step.dead);
    EXPECT_EQ(guard.WantsWholeCheck(), step.wholeCheck);
    EXPECT_EQ(guard.MayStart("1.0.1", "aaaa"), step.mayStart);
    if (step.mayStart) guard.NoteEarlierStart();  // that start died
  }
  EXPECT_FALSE(guard.MayStart("1.0.1", "aaaa")) << "refused on every start";
  // Another module of the same version is not the one counted: it runs, and counts from one.
  DeadStart("1.0.1", "bbbb");
  EXPECT_EQ(guard.DeadStarts(), 1);
}

TEST_F(ModuleStartGuardTest, the_count_is_cleared_by_another_content_version_or_a_start_that_settles) {
  for (int i = 0; i < 3; ++i) DeadStart("1.0.1", "aaaa");
  guard.OfferedContentVersion("1.0.1");
  EXPECT_EQ(guard.DeadStarts(), 3) << "the same version changes nothing";
  guard.OfferedContentVersion("1.0.2");
  EXPECT_EQ(guard.DeadStarts(), 0);

  DeadStart("1.0.2", "cccc");
  ASSERT_TRUE(guard.MayStart("1.0.2", "cccc"));
  guard.MainSceneEntered();
  Step(1, ModuleStartGuard::SettleSeconds - 1);
  EXPECT_TRUE(engine.Preferences().HasKey(ModuleStartGuard::PendingKey)) << "not settled yet";
  Step(2, 1);
  EXPECT_FALSE(engine.Preferences().HasKey(ModuleStartGuard::PendingKey));
  EXPECT_EQ(guard.DeadStarts(), 0);
}

TEST_F(ModuleStartGuardTest, a_start_that_ends_in_order_is_not_counted_and_keeps_the_count) {
  DeadStart("1.0.1", "aaaa");
  ASSERT_TRUE(guard.MayStart("1.0.1", "aaaa"));
  guard.EndedInOrder();
  guard.NoteEarlierStart();
  EXPECT_EQ(guard.DeadStarts(), 1);
}

}  // namespace
