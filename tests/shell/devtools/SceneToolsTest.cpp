/*
 * Runs the scene tools in an engine that is stepped by hand: Rotate is checked through the angles
 * it writes to its entity's transform, and PathfindTool through the fields a scene text sets.
 * Expected angles follow from the number of frames, the frame length and the time scale.
 */
#include <gtest/gtest.h>

#include "shell/devtools/SceneTools.h"
#include "shell/launch/ShellTypes.h"
#include "support/EngineFixture.h"

namespace {

using SceneTools = testing_support::EngineFixture;

TEST_F(SceneTools, rotate_turns_about_the_vertical_axis_at_100_degrees_per_second) {
  engine::Entity& wheel = engine.CreateEntity("Wheel");
  wheel.transform.eulerAngles = {10, 20, 30};
  wheel.AddComponent<Rotate>();
  Step(1, 0.1);  // first frame: the angles are read, then the first turn
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.y, 30);
  // Each frame turns 100 * 0.1 = 10 degrees: the first went from 20 to 30, and 29 more make 320.
  Step(29, 0.1);
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.y, 320);
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.x, 10);
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.z, 30);
}

TEST_F(SceneTools, rotate_keeps_the_other_angles_it_first_read_and_follows_scaled_time) {
  engine::Entity& wheel = engine.CreateEntity("Wheel");
  wheel.transform.eulerAngles = {5, 0, 7};
  wheel.AddComponent<Rotate>();
  Step(1, 0.5);
  wheel.transform.eulerAngles.x = 90;  // changed by someone else: written back over
  engine.SetTimeScale(0.5);
  Step(4, 0.5);
  // The first frame, at full speed, gave 100 * 0.5 = 50; at half speed each frame gives 25, so y
  // ends at 150.
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.y, 50 + 4 * 25);
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.x, 5);
  EXPECT_FLOAT_EQ(wheel.transform.eulerAngles.z, 7);
}

TEST_F(SceneTools, scene_files_name_the_tools_and_set_the_pathfinding_settings) {
  // Registration has to come before the load, because components of unregistered types are
  // skipped.
  RegisterShellTypes(engine.Types());
  engine.LoadSceneFromText("Tools", R"({"entities":[
      {"name":"Graph","components":[{"type":"PathfindTool","saveFileName":"level2","grapgSize":[640,480]}]},
      {"name":"Default","components":[{"type":"PathfindTool"},{"type":"TilemapTool"},{"type":"Rotate"}]}]})",
                           engine::SceneMode::Single, "tools.json");
  auto* set = engine.Find("Graph")->GetComponent<PathfindTool>();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->saveFileName, "level2");
  EXPECT_EQ(set->grapgSize, (engine::Vector2{640, 480}));
  // This entity's components set no fields, so the values below are the defaults.
  engine::Entity* other = engine.Find("Default");
  ASSERT_NE(other->GetComponent<PathfindTool>(), nullptr);
  EXPECT_EQ(other->GetComponent<PathfindTool>()->saveFileName, "graph");
  EXPECT_EQ(other->GetComponent<PathfindTool>()->grapgSize, (engine::Vector2{1200, 1200}));
  EXPECT_NE(other->GetComponent<TilemapTool>(), nullptr);
  EXPECT_NE(other->GetComponent<Rotate>(), nullptr);
}

}  // namespace
