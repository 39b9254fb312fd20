/*
 * Stacks a scene's texts and images, as centred blocks of character rows, on a text grid. The
 * blocks are all built before the first row is drawn, because the top of the stack depends on
 * their total height. A text is wrapped, while an image is sampled from its texture and shaded by
 * brightness, with its name standing in when there are no pixels to read. Nothing is kept between
 * calls.
 */
#include "shell/ui/SceneWidgetsDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/Engine.h"
#include "platform/engine/Widgets.h"
#include "shell/ui/ScreenReading.h"
#include "shell/ui/TextGrid.h"

namespace {

// Ordered from dark to bright, since a shade picks its character by position: 0.5 of ten
// characters is index 5, a '+'.
constexpr std::string_view kRamp = " .:-=+*#%@";

// The lines a widget takes on the screen.
std::vector<std::string> LinesOf(const engine::Component& widget, const TextGrid& grid) {
  if (const auto* text = dynamic_cast<const engine::Text*>(&widget)) {
    if (text->text.empty()) return {};
    return TextGrid::Wrap(text->text, std::max(1, grid.width() - 2));
  }
  // The unchecked cast relies on SceneWidgets() returning nothing but Text and Image widgets; a
  // further widget type would need its own branch before this line.
  const auto& image = static_cast<const engine::Image&>(widget);
  if (!image.sprite) return {};
  std::vector<std::string> picture = SpritePicture(*image.sprite, image.color, std::min(32, grid.width()),
                                                   std::min(16, grid.height()));
  if (picture.empty()) picture.push_back("[" + (image.sprite->name.empty() ? image.name() : image.sprite->name) + "]");
  return picture;
}

}  // namespace

void DrawSceneWidgets(const engine::Engine& engine, TextGrid& grid) {
  const std::vector<const engine::Component*> widgets = screens::SceneWidgets(engine);

  std::vector<std::vector<std::string>> blocks;
  int rows = 0;
  for (const engine::Component* widget : widgets) {
    std::vector<std::string> lines = LinesOf(*widget, grid);
    if (lines.empty()) continue;
    // Counts one blank row before every block but the first: blocks of 2 and 3 lines make 2 + 4 =
    // 6 rows, which start at row 9 of a 24-row grid.
    rows += static_cast<int>(lines.size()) + (blocks.empty() ? 0 : 1);
    blocks.push_back(std::move(lines));
  }
  int y = std::max(0, (grid.height() - rows) / 2);
  for (const auto& block : blocks) {
    for (const std::string& line : block) grid.PutCentred(y++, line);
    ++y;  // the blank line between blocks
  }
}

std::vector<std::string> SpritePicture(const engine::Sprite& sprite, const engine::Color& tint, int maxColumns,
                                       int maxRows) {
  const engine::Texture* texture = sprite.texture.get();
  if (!texture || texture->width <= 0 || texture->height <= 0 || maxColumns <= 0 || maxRows <= 0) return {};
  const std::size_t textureWidth = static_cast<std::size_t>(texture->width);
  // The pixel loop below indexes the bytes unchecked, so a buffer shorter than 4 bytes per pixel
  // has to be turned away here.
  if (texture->rgba.size() < textureWidth * static_cast<std::size_t>(texture->height) * 4) return {};

  // The sprite's rectangle in whole pixels, cut to the texture (rows from the top).
  const auto pixel = [](float at, int limit) {
    return static_cast<int>(std::clamp(std::lround(at), 0L, static_cast<long>(limit)));
  };
  // Both edges are rounded and clamped before the size is taken as their difference, so a
  // rectangle at x -3 and 10 wide becomes left 0, width 7.
  const int left = pixel(sprite.rect.x, texture->width);
  const int top = pixel(sprite.rect.y, texture->height);
  const int width = pixel(sprite.rect.x + sprite.rect.width, texture->width) - left;
  const int height = pixel(sprite.rect.y + sprite.rect.height, texture->height) - top;
  if (width <= 0 || height <= 0) return {};

  // One row covers two pixel rows, hence the 2.0: a 64 x 64 sprite in 32 x 16 cells gets scale
  // 0.5, so 32 columns and 16 rows.
  const double scale = std::min({1.0, static_cast<double>(maxColumns) / width, 2.0 * maxRows / height});
  const int columns = std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxColumns);
  const int rows = std::clamp(static_cast<int>(std::lround(height * scale / 2)), 1, maxRows);
  const auto channel = [](float value) { return static_cast<double>(std::clamp(value, 0.0f, 1.0f)); };
  const double tr = channel(tint.r), tg = channel(tint.g), tb = channel(tint.b), ta = channel(tint.a);

  std::vector<std::string> picture;
  for (int row = 0; row < rows; ++row) {
    const int y0 = top + row * height / rows;
    // Neighbouring cells share their integer boundary, so no pixel row falls between them: 5 pixel
    // rows in 3 cells split at 0, 1, 3 and 5. The minimum of one pixel keeps `samples` above zero
    // for the division.
    const int y1 = std::max(top + (row + 1) * height / rows, y0 + 1);
    std::string line;
    for (int column = 0; column < columns; ++column) {
      const int x0 = left + column * width / columns;
      const int x1 = std::max(left + (column + 1) * width / columns, x0 + 1);
      // At most 4 x 4 pixels of a cell are read, so a large texture costs no more per frame.
      const int stepX = std::max(1, (x1 - x0 + 3) / 4), stepY = std::max(1, (y1 - y0 + 3) / 4);
      double sum = 0;
      int samples = 0;
      for (int y = y0; y < y1; y += stepY) {
        for (int x = x0; x < x1; x += stepX, ++samples) {
          const std::size_t at = (static_cast<std::size_t>(y) * textureWidth + static_cast<std::size_t>(x)) * 4;
          const std::uint8_t* p = &texture->rgba[at];
          // Weights in whole numbers, so that white comes out as exactly 1.
          const double luminance = (2126 * tr * p[0] + 7152 * tg * p[1] + 722 * tb * p[2]) / (10000 * 255.0);
          sum += luminance * ta * p[3] / 255.0;  // over a dark background
        }
      }
      const double shade = sum / samples;
      // Full white gives 1.0 * 10 = 10, one past the ramp, so the index is capped at 9.
      const auto level = std::min(kRamp.size() - 1, static_cast<std::size_t>(std::max(0.0, shade) * kRamp.size()));
      line += kRamp[level];
    }
    picture.push_back(std::move(line));
  }
  return picture;
}
