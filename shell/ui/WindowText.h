// WindowText: text for the window presenter, drawn with two packaged fonts: a Latin face, and a
// face with the Chinese glyphs for every character the Latin one lacks (the language files include
// Simplified Chinese), on one baseline.
//
// A line of text becomes one texture, white on transparent (the caller tints it), kept while it is
// used: a texture not used for a couple of seconds of frames is released at EndFrame(). Fonts are
// opened per pixel size and style on first use. Measuring and wrapping use the same fonts, so a
// wrapped line fits where it is drawn. Main thread only (the renderer's thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace window {

enum class TextStyle { Normal, Bold, Italic, BoldItalic };

class WindowText {
 public:
  struct Line {
    SDL_Texture* texture = nullptr;  // null for an empty text
    int width = 0;
    int height = 0;
  };

  // Opens both faces once to check them; throws std::runtime_error naming a font that cannot be read.
  WindowText(SDL_Renderer* renderer, std::filesystem::path latinFont, std::filesystem::path cjkFont);
  ~WindowText();
  WindowText(const WindowText&) = delete;
  WindowText& operator=(const WindowText&) = delete;

  // `text` as one line of `pixels` high type; the texture is owned here, valid until EndFrame().
  Line Render(std::string_view text, int pixels, TextStyle style = TextStyle::Normal);
  // The width of `text` in pixels, as Render would draw it.
  int Measure(std::string_view text, int pixels, TextStyle style = TextStyle::Normal);
  // The height of a line.
  int LineHeight(int pixels, TextStyle style = TextStyle::Normal);
  // `text` broken into lines no wider than `width` pixels (textlayout::Wrap with these fonts).
  std::vector<std::string> Wrap(std::string_view text, int width, int pixels, TextStyle style = TextStyle::Normal);
  // Ends a frame: releases the textures that were not used for a while.
  void EndFrame();

 private:
  struct Faces {
    TTF_Font* latin = nullptr;
    TTF_Font* cjk = nullptr;
  };
  struct Cached {
    Line line;
    std::uint64_t lastUsed = 0;
  };
  Faces FacesFor(int pixels, TextStyle style);
  TTF_Font* FontFor(const Faces& faces, char32_t cp) const;

  SDL_Renderer* _renderer;
  std::filesystem::path _latinPath;
  std::filesystem::path _cjkPath;
  std::map<std::pair<int, TextStyle>, Faces> _faces;
  std::map<std::tuple<std::string, int, TextStyle>, Cached> _lines;
  std::uint64_t _frame = 0;
};

}  // namespace window
