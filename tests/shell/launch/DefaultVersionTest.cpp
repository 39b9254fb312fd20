// The first-run version read: GameStart opens the built-in package, reads "TextAssets/version"
// and releases the package again, on the routine of the network component that asked for it.
#include <gtest/gtest.h>

#include <optional>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "platform/engine/Prefs.h"
#include "shell/common/GameConfig.h"
#include "shell/launch/GameStart.h"
#include "shell/net/NetWork.h"
#include "shell/resources/ResourceManager.h"
#include "support/OfflineContent.h"

namespace {

using testing_support::WriteFile;

engine::Routine RunToEnd(engine::Routine child, bool& ended) {
  co_await std::move(child);
  ended = true;
}

// The built-in package with `versionFile` as "TextAssets/version" (none when empty) and the first
// scene's three components. GameStart's entity stays inactive, so its launch does not run: the
// network component asks for the version as it does on a first run.
class FirstRun {
 public:
  explicit FirstRun(const std::optional<std::string>& versionFile) {
    const auto source = content.scratch / "source";
    WriteFile(source / "content-rules.json",
              R"({ "package": "DefaultPackage", "bundles": [ { "name": "boot", "include": ["*"] } ] })");
    WriteFile(source / "TextAssets" / "other.txt", "not the version");
    if (versionFile) WriteFile(source / "TextAssets" / "version.txt", *versionFile);
    assets::BuildOptions build;
    build.sourceFolder = source;
    build.version = "1.0.0";
    build.outputFolder = content.scratch / "resources" / "Packages" / "DefaultPackage";
    build.signingKey = &content.key;
    const auto built = assets::BuildPackage(build);
    EXPECT_TRUE(built.ok()) << built.error();

    GameConfig::self().ResVersionNum.clear();
    engine::Entity& launch = content.engine->CreateEntity("GameStart");
    launch.SetActive(false);
    start = &launch.AddComponent<GameStart>();
    engine::Entity& services = content.engine->CreateEntity("Services");
    network = &services.AddComponent<NetWork>();
    services.AddComponent<ResourceManager>();
    content.Step();
  }

  // Runs the version read on the network component until it ends (bounded in real time); `midway`
  // runs once the read has started.
  bool ReadVersion(const std::function<void()>& midway = {}) {
    bool ended = false;
    network->StartRoutine(RunToEnd(start->GetDefaultVersion(), ended));
    if (midway) midway();
    return testing_support::StepWithin([&] { return ended; }, [&] { content.Step(1, 0.1); }, std::chrono::seconds(20),
                                       std::chrono::microseconds(200));
  }

  testing_support::OfflineContent content{"default-version"};
  GameStart* start = nullptr;
  NetWork* network = nullptr;
};

TEST(DefaultVersion, stores_the_second_line_up_to_its_comment_or_nothing_and_always_releases_the_package) {
  struct Case {
    std::optional<std::string> file;
    std::string stored;
    const char* what;
  };
  const Case cases[] = {
      {"built-in content\r\n1.2.3#a comment\r\n", "1.2.3", "a good file"},
      {"built-in content\r\n0.9.0", "0.9.0", "no line end after the version"},
      {"one line only", "", "fewer than two lines"},
      {"built-in content\r\n1.\xFF\xFE\r\n", "", "a version line that is not UTF-8"},
      {std::nullopt, "", "no version file in the package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FirstRun run(c.file);
    ASSERT_TRUE(run.ReadVersion());
    EXPECT_EQ(GameConfig::self().ResVersionNum, c.stored);
    EXPECT_EQ(run.content.engine->Preferences().GetString(PrefKeys::GameConfig_ResVersionNum, ""), c.stored);
    // Released in every case, so the content update can open the package afresh.
    EXPECT_EQ(assets::AssetSystem::TryGetPackage("DefaultPackage"), nullptr);
  }
}

TEST(DefaultVersion, ends_without_touching_the_launch_component_destroyed_during_the_wait) {
  FirstRun run("built-in content\r\n1.2.3\r\n");
  // Destroyed while the built-in package is still opening (that takes several frames).
  ASSERT_TRUE(run.ReadVersion([&] { engine::DestroyImmediate(run.start->entity()); }));
  EXPECT_EQ(GameStart::self(), nullptr);
  EXPECT_TRUE(GameConfig::self().ResVersionNum.empty());  // nothing was read for a launch that is gone
}

TEST(DefaultVersion, the_package_begins_opening_inside_the_step_that_asks_for_it) {
  FirstRun run("built-in content\r\n1.2.3\r\n");
  bool openingBeforeAFrame = false;
  ASSERT_TRUE(run.ReadVersion([&] {
    // No frame has run since the ask: the update's first node has made the package already.
    openingBeforeAFrame = assets::AssetSystem::TryGetPackage("DefaultPackage") != nullptr;
  }));
  EXPECT_TRUE(openingBeforeAFrame);
  EXPECT_EQ(GameConfig::self().ResVersionNum, "1.2.3");
}

}  // namespace
