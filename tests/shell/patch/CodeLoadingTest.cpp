// The code-loading routines and LoadDown's boot path, on a manual clock, against a package built
// here whose "Scripts/" hold metadata images and a real game-logic module.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/engine/Log.h"
#include "platform/modules/MetadataRegistry.h"
#include "shell/patch/DllLoadMgr.h"
#include "support/OfflineContent.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `child` to its end, keeping what it raised.
engine::Routine Capture(engine::Routine child, bool& ended, std::exception_ptr& error) {
  try {
    co_await std::move(child);
  } catch (...) {
    error = std::current_exception();
  }
  ended = true;
}

class CodeLoading : public ::testing::Test, protected testing_support::OfflineContent {
 protected:
  CodeLoading() : OfflineContent("code-loading") {
    const fs::path source = scratch / "source";
    WriteFile(source / "content-rules.json", R"({"package": "DefaultPackage", "bundles": [{"name": "all", "include": ["*"]}]})");
    // Two empty entries, a name found only with ".bytes" appended, and one whose line break stays
    // part of its name (so it is found nowhere).
    WriteFile(source / "TextAssets/MetaDataDllToLoad.txt", "mscorlib.dll;;System.dll;Fallback.dll;Kept.dll\n;");
    for (const char* name : {"mscorlib", "System", "Kept"})
      WriteFile(source / "Scripts" / (std::string(name) + ".dll.bytes"), Image(name));
    WriteFile(source / "Scripts/Fallback.dll.bytes.bytes", Image("Fallback"));
    WriteFile(source / "Scripts/HotUpdate.dll.bytes.bytes", Contents(TEST_GAME_MODULE));  // the fallback location
    WriteFile(source / "Scenes/Main.scene", R"({"entities": [{"name": "MainRoot"}]})");
    BuildAndOpen(source);
    host = &engine->CreateEntity("Host").AddComponent<LoadDownHost>();
  }

  static std::string Image(const std::string& assembly) { return modules::MetadataRegistry::MakeImage(assembly, {"T"}); }

  // Runs a routine on the host; the frames it took until it ended (bounded).
  int Frames(engine::Routine routine, std::exception_ptr* raised = nullptr) {
    bool ended = false;
    std::exception_ptr error;
    host->StartRoutine(Capture(std::move(routine), ended, error));
    int frames = 0;
    while (!ended && frames < 100) {
      Step();
      ++frames;
    }
    if (raised) *raised = error;
    else if (error) ADD_FAILURE() << "the routine raised";
    return frames;
  }

  // A plain component that hosts the routines under test.
  class LoadDownHost : public engine::Component {};
  LoadDownHost* host = nullptr;
};

TEST_F(CodeLoading, the_metadata_list_splits_at_semicolons_skips_empty_entries_and_keeps_names_as_written) {
  EXPECT_EQ(Frames(DllLoadMgr::Instance().LoadMetadataForAOTAssemblies()), 1);  // all in one frame, then one more
  const auto registered = DllLoadMgr::Metadata().Assemblies();
  EXPECT_EQ(registered, (std::set<std::string>{"Fallback", "System", "mscorlib"}));  // not "Kept": its name has "\n"
}

TEST_F(CodeLoading, the_game_module_is_found_under_its_bytes_name_loads_once_and_a_second_load_raises) {
  EXPECT_EQ(DllLoadMgr::Instance().hotUpdateAssembly(), nullptr);
  EXPECT_EQ(Frames(DllLoadMgr::Instance().LoadGamePlayDependencyAssemblies()), 0);  // no dependencies
  engine::ScopedLogCapture log;
  EXPECT_EQ(Frames(DllLoadMgr::Instance().LoadGamePlayAssemblies()), 1);
  const auto first = DllLoadMgr::Instance().hotUpdateAssembly();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(engine->Types().Find("ModuleWidget"), nullptr);  // its entry point ran
  std::exception_ptr raised;
  Frames(DllLoadMgr::Instance().LoadGamePlayAssemblies(), &raised);
  EXPECT_TRUE(raised);
  EXPECT_EQ(DllLoadMgr::Instance().hotUpdateAssembly(), first);  // the one already loaded stays
}

TEST_F(CodeLoading, load_down_registers_its_metadata_and_enters_the_main_scene_after_three_hundredths) {
  engine::ScopedLogCapture log;
  engine->CreateEntity("Boot").AddComponent<LoadDown>();
  Step(1, 0.01);  // its first frame: the metadata and the jump's wait begin
  ASSERT_NE(LoadDown::self(), nullptr);
  EXPECT_EQ(LoadDown::self()->aotDllList.size(), 14u);
  EXPECT_TRUE(DllLoadMgr::Metadata().IsRegistered("mscorlib"));
  EXPECT_TRUE(DllLoadMgr::Metadata().IsRegistered("System"));
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "HotUpdate.dll is not in the content"), 1u);  // only "Scripts/HotUpdate.dll" is read
  Step(2, 0.01);
  EXPECT_EQ(engine->Find("MainRoot"), nullptr);
  ASSERT_TRUE(testing_support::StepWithin([&] { return engine->Find("MainRoot") != nullptr; }, [&] { Step(1, 0.01); },
                                          std::chrono::seconds(10), std::chrono::microseconds(200)));
  EXPECT_EQ(engine->Find("Host"), nullptr);  // single mode: the scene before is gone
}

}  // namespace
