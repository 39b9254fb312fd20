/*
 * Checks how a sprite is turned into rows of text characters for display on a grid of cells. Small
 * helpers build a sprite of a single grey, a damaged copy of it and the expected block of one
 * repeated character. A table of cases then covers scaling, cutting, tinting and the inputs that
 * give no picture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Graphics.h"
#include "shell/ui/SceneWidgetsDrawing.h"

namespace {

// A sprite over a whole texture of one grey.
engine::Sprite Plain(int width, int height, std::uint8_t grey, engine::Rect rect) {
  auto texture = std::make_shared<engine::Texture>();
  texture->width = width;
  texture->height = height;
  // Four bytes per pixel, with full alpha. The rectangle is given separately from the size, so a
  // case can let it reach beyond the texture.
  for (int i = 0; i < width * height; ++i) texture->rgba.insert(texture->rgba.end(), {grey, grey, grey, 255});
  return engine::Sprite{"plain", texture, rect, {0.5f, 0.5f}};
}

// The same sprite with one byte too few in its texture.
engine::Sprite OneByteShort(engine::Sprite sprite) {
  // The texture is shared, so the byte is removed from a copy: a 4 x 4 texture keeps 63 of its 64
  // bytes.
  auto texture = std::make_shared<engine::Texture>(*sprite.texture);
  texture->rgba.pop_back();
  sprite.texture = texture;
  return sprite;
}

std::vector<std::string> Filled(int columns, int rows, char glyph) {
  return std::vector<std::string>(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), glyph));
}

TEST(SpritePicture, keeps_the_aspect_of_cells_twice_as_tall_as_wide_within_the_bounds_or_is_empty_without_pixels) {
  struct Case {
    const char* name;
    engine::Sprite sprite;
    engine::Color tint;
    std::vector<std::string> picture;
  };
  const engine::Color white;
  // One row covers twice the height of a column. 128 x 16 is scaled by a quarter to 32 columns,
  // and its 4 remaining pixels of height make 2 rows. 8 x 64 would need 32 rows, so it is halved
  // to 4 x 16. 3 x 1 comes to half a row and still gets one. Half alpha on white gives the same
  // character as grey 128.
  const Case cases[] = {
      {"square, scaled to 32 x 16", Plain(64, 64, 255, {0, 0, 64, 64}), white, Filled(32, 16, '@')},
      {"wide, bound by the columns", Plain(128, 16, 255, {0, 0, 128, 16}), white, Filled(32, 2, '@')},
      {"tall, bound by the rows", Plain(8, 64, 255, {0, 0, 8, 64}), white, Filled(4, 16, '@')},
      {"small, never scaled up", Plain(3, 1, 255, {0, 0, 3, 1}), white, Filled(3, 1, '@')},
      {"rectangle cut to the texture", Plain(4, 4, 255, {-2, -2, 8, 8}), white, Filled(4, 2, '@')},
      {"tinted half-transparent", Plain(4, 4, 255, {0, 0, 4, 4}), {1, 1, 1, 0.5f}, Filled(4, 2, '+')},
      {"tinted black", Plain(4, 4, 255, {0, 0, 4, 4}), {0, 0, 0, 1}, Filled(4, 2, ' ')},
      {"mid grey", Plain(4, 4, 128, {0, 0, 4, 4}), white, Filled(4, 2, '+')},
      {"rectangle outside the texture", Plain(4, 4, 255, {8, 0, 4, 4}), white, {}},
      {"no texture", engine::Sprite{"crest", nullptr, {0, 0, 4, 4}, {0.5f, 0.5f}}, white, {}},
      {"fewer bytes than its size", OneByteShort(Plain(4, 4, 255, {0, 0, 4, 4})), white, {}},
  };
  // No bounds are passed, so the limit of 32 x 16 comes from SpritePicture itself.
  for (const Case& c : cases) EXPECT_EQ(SpritePicture(c.sprite, c.tint), c.picture) << c.name;
}

}  // namespace
