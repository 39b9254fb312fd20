/*
 * Checks how AtlasMgr turns an "atlas/sprite" path into a sprite, using the "ui" atlas with its
 * two icons. Two caches are watched side by side: atlasCache, keyed by atlas name, and the
 * resource manager's cacheHandleDic, keyed by location. Removing an entry from the second while
 * the first keeps its own shows whether a request was served from memory or loaded again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/resources/Atlas.h"
#include "support/ContentFixture.h"

namespace {

class Atlases : public contenttest::ContentFixture {
 protected:
  // LoadImage's answer: "none" when it never called back, "empty" for an empty sprite.
  std::string Image(const std::string& path) {
    std::string answer = "none";
    // The callback writes to a local that is returned straight away, so an answer counts only if
    // it arrives inside the call.
    AtlasMgr::LoadImage(path, AtlasMgr::SpriteCallback([&](std::shared_ptr<const engine::Sprite> sprite) {
                          answer = sprite ? sprite->name : "empty";
                        }));
    return answer;
  }
  bool Loaded(const std::string& location) { return resources->cacheHandleDic.contains(location); }
};

TEST_F(Atlases, an_image_loads_its_atlas_once_and_later_images_come_from_the_cache) {
  EXPECT_EQ(Image("ui/icon_1"), "icon_1");
  EXPECT_TRUE(Loaded("Atlas/ui"));
  ASSERT_TRUE(AtlasMgr::atlasCache.contains("ui"));
  resources->UnLoad("Atlas/ui");  // so that a second load would show
  EXPECT_EQ(Image("ui/icon_2"), "icon_2");
  EXPECT_FALSE(Loaded("Atlas/ui"));
  EXPECT_EQ(Image("ui/icon_1/extra"), "icon_1");  // pieces after the second are ignored
  // The atlas is found but the sprite is not, so the callback still runs, with an empty sprite.
  EXPECT_EQ(Image("ui/unknown"), "empty");
  AtlasMgr::Clear();
  EXPECT_TRUE(AtlasMgr::atlasCache.empty());
  EXPECT_EQ(Image("ui/icon_1"), "icon_1");
  EXPECT_TRUE(Loaded("Atlas/ui"));  // loaded again after Clear
}

TEST_F(Atlases, names_without_an_atlas_part_or_atlas_give_empty_or_nothing) {
  EXPECT_EQ(Image("icon_1"), "empty");  // no "/": empty, nothing loaded
  EXPECT_TRUE(resources->cacheHandleDic.empty());
  EXPECT_EQ(Image("/icon_1"), "none");  // the atlas "Atlas/" (empty name) cannot be loaded
  // A missing atlas differs from a missing sprite: the callback never runs.
  EXPECT_EQ(Image("shop/icon_1"), "none");
  // Failed loads leave no entry behind.
  EXPECT_TRUE(AtlasMgr::atlasCache.empty());
}

TEST_F(Atlases, an_atlas_is_delivered_before_it_is_cached_and_the_first_one_stays) {
  std::shared_ptr<assets::SpriteAtlas> first, second;
  // Starts as true so that the check below passes only if the callback ran and found no entry yet.
  bool cachedWhenDelivered = true;
  AtlasMgr::LoadAtlas("ui", AtlasMgr::AtlasCallback([&](std::shared_ptr<assets::SpriteAtlas> atlas) {
                        first = atlas;
                        cachedWhenDelivered = AtlasMgr::atlasCache.contains("ui");
                      }));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(cachedWhenDelivered);
  EXPECT_EQ(first->spriteCount(), 2);
  const auto stored = AtlasMgr::atlasCache.at("ui");
  AtlasMgr::LoadAtlas("ui", AtlasMgr::AtlasCallback([&](std::shared_ptr<assets::SpriteAtlas> atlas) { second = atlas; }));
  ASSERT_NE(second, nullptr);
  // Same pointer as before: the second request did not replace the cached atlas.
  EXPECT_EQ(AtlasMgr::atlasCache.at("ui"), stored);
  // This pivot is written in the atlas file for icon_2; icon_1 has none there.
  EXPECT_EQ(first->GetSprite("icon_2")->pivot, (engine::Vector2{0, 0}));
}

}  // namespace
