/*
 * Loads the language tables from a content package. With false as the last argument a load is
 * spread over frames, so the tests step the engine until the module shows the new state or texts.
 */
#include <gtest/gtest.h>

#include "shell/i18n/I18NModule.h"
#include "support/ContentFixture.h"

using I18NFramework::I18NModule;

namespace {

class ContentTables : public contenttest::ContentFixture {};

TEST_F(ContentTables, the_tables_come_from_the_package_between_frames) {
  I18NModule::InitModuleLang("en", false);
  EXPECT_FALSE(I18NModule::IsInited());  // the list is still loading
  EXPECT_EQ(I18NModule::Str(100267), "100267");  // and a lookup does not start another load
  ASSERT_TRUE(StepUntil([] { return I18NModule::IsInited(); }));
  EXPECT_EQ(I18NModule::LangList(), (std::vector<std::string>{"en", "zh"}));
  EXPECT_EQ(I18NModule::Str(100267), "From the package");
  I18NModule::SetLang("zh");
  I18NModule::InitLang(false);
  EXPECT_EQ(I18NModule::Str(100267), "From the package");  // until the callback runs
  StepUntil([] { return I18NModule::Str(100267) != "From the package"; });
  EXPECT_EQ(I18NModule::Str(100267), "来自资源包");
  EXPECT_EQ(I18NModule::Str(100268), "100268");  // the texts were replaced, not merged
}

TEST_F(ContentTables, a_language_the_package_lacks_keeps_the_texts) {
  I18NModule::InitModuleLang("en", false);
  ASSERT_TRUE(StepUntil([] { return I18NModule::IsInited(); }));
  I18NModule::InitModuleLang("fr", false);
  // IsInited is false both during a load and after a failed one, so there is nothing to wait for
  // and a fixed number of frames is run.
  Step(20);
  EXPECT_FALSE(I18NModule::IsInited());
  EXPECT_EQ(I18NModule::Str(100268), "Checking");
}

}  // namespace
