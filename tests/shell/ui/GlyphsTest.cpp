// The window's text: Chinese characters drawn with glyphs of the packaged Chinese face, not the
// Latin face's missing-glyph boxes. Drawn into memory with SDL's software renderer: no display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/ui/WindowText.h"

namespace {

class Glyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 200, 80, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
  // The picture of `text` drawn white on black, as one coverage value per pixel.
  std::vector<int> Ink(window::WindowText& fonts, const std::string& text) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const window::WindowText::Line line = fonts.Render(text, 40);
    if (line.texture) {
      const SDL_Rect to{4, 4, line.width, line.height};
      SDL_RenderCopy(renderer, line.texture, nullptr, &to);
    }
    SDL_RenderPresent(renderer);
    std::vector<int> ink;
    const auto* pixels = static_cast<const Uint32*>(surface->pixels);
    for (int i = 0; i < surface->w * surface->h; ++i) ink.push_back(static_cast<int>(pixels[i] & 0xFF));
    return ink;
  }
  static int Total(const std::vector<int>& ink) {
    int sum = 0;
    for (int v : ink) sum += v;
    return sum;
  }

  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
};

TEST_F(Glyphs, chinese_characters_get_glyphs_of_their_own_not_the_missing_glyph_box) {
  window::WindowText packaged(renderer, SHELL_FONT_LATIN, SHELL_FONT_CJK);
  window::WindowText latinOnly(renderer, SHELL_FONT_LATIN, SHELL_FONT_LATIN);  // lacks every Chinese glyph
  const std::pair<const char*, const char*> pairs[] = {{"下", "载"}, {"确", "定"}, {"资源", "取消"}};
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " / " + second);
    const std::vector<int> a = Ink(packaged, first), b = Ink(packaged, second);
    EXPECT_GT(Total(a), 255 * 20);
    EXPECT_NE(a, b);  // two characters, two pictures
    // Without the Chinese face both come out as the same missing-glyph boxes: what the check catches.
    EXPECT_EQ(Ink(latinOnly, first), Ink(latinOnly, second));
  }
  // Latin text keeps the Latin face beside Chinese text on the same line.
  EXPECT_EQ(packaged.Measure("OK", 40), latinOnly.Measure("OK", 40));
  EXPECT_GT(packaged.Measure("下载 OK", 40), packaged.Measure("OK", 40));
}

TEST_F(Glyphs, a_font_that_cannot_be_read_is_named) {
  try {
    window::WindowText fonts(renderer, "/nonexistent/font.ttf", SHELL_FONT_CJK);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/font.ttf"), std::string::npos);
  }
}

}  // namespace
