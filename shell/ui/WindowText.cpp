/*
 * Draws UTF-8 text with SDL_ttf and keeps the results in two caches. Text is split into runs by
 * face, each run is rendered to its own surface, and the surfaces are joined on a common baseline
 * into one texture. Measure, Wrap and Render pick a character's face through the same FacesFor and
 * FontFor. Opened faces stay until the object is destroyed, while finished lines age by a frame
 * counter that EndFrame advances, so EndFrame has to be called once per frame.
 */
#include "shell/ui/WindowText.h"

#include <algorithm>
#include <stdexcept>

#include "shell/ui/SdlLibrary.h"
#include "shell/ui/TextLayout.h"

namespace window {
namespace {

// Frames a line's texture stays without being drawn (a few seconds at 60 frames a second), so
// a status line that changes every half second does not pile up textures.
constexpr std::uint64_t kKeepFrames = 180;

int TtfStyle(TextStyle style) {
  switch (style) {
    case TextStyle::Normal: return TTF_STYLE_NORMAL;
    case TextStyle::Bold: return TTF_STYLE_BOLD;
    case TextStyle::Italic: return TTF_STYLE_ITALIC;
    case TextStyle::BoldItalic: return TTF_STYLE_BOLD | TTF_STYLE_ITALIC;
  }
  return TTF_STYLE_NORMAL;
}

TTF_Font* OpenFont(const std::filesystem::path& path, int pixels, TextStyle style) {
  TTF_Font* font = Sdl().TTF_OpenFontIndex(path.c_str(), pixels, 0);
  if (!font) throw std::runtime_error("the font " + path.string() + " cannot be read: " + Sdl().SDL_GetError());
  Sdl().TTF_SetFontStyle(font, TtfStyle(style));
  Sdl().TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  return font;
}

// Covers the ranges 0x00 to 0x1F and 0x7F to 0x9F; 0xA0, the no-break space, is the first
// character after them that counts as drawable.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

struct Run {
  TTF_Font* font;
  std::string text;
};

}  // namespace

WindowText::WindowText(SDL_Renderer* renderer, std::filesystem::path latinFont, std::filesystem::path cjkFont)
    : _renderer(renderer), _latinPath(std::move(latinFont)), _cjkPath(std::move(cjkFont)) {
  if (Sdl().TTF_Init() != 0)
    throw std::runtime_error(std::string("the font library cannot start: ") + Sdl().SDL_GetError());
  // A constructor that throws never reaches its destructor, so the font library has to be shut
  // down here before the error goes on.
  try {
    FacesFor(16, TextStyle::Normal);
  } catch (...) {
    Sdl().TTF_Quit();
    throw;
  }
}

// Textures belong to the renderer, so this object must be destroyed before it. The fonts must be
// closed before TTF_Quit.
WindowText::~WindowText() {
  for (auto& [key, cached] : _lines)
    if (cached.line.texture) Sdl().SDL_DestroyTexture(cached.line.texture);
  for (auto& [key, faces] : _faces) {
    Sdl().TTF_CloseFont(faces.latin);
    Sdl().TTF_CloseFont(faces.cjk);
  }
  Sdl().TTF_Quit();
}

WindowText::Faces WindowText::FacesFor(int pixels, TextStyle style) {
  // Clamping comes before the key is built, so sizes 3 and 6 share one pair of faces.
  pixels = std::clamp(pixels, 6, 400);
  const auto key = std::make_pair(pixels, style);
  if (auto it = _faces.find(key); it != _faces.end()) return it->second;
  Faces faces;
  faces.latin = OpenFont(_latinPath, pixels, style);
  // The Latin face is not in _faces yet, so the destructor would never close it; it is closed here
  // if the second font fails.
  try {
    faces.cjk = OpenFont(_cjkPath, pixels, style);
  } catch (...) {
    Sdl().TTF_CloseFont(faces.latin);
    throw;
  }
  _faces.emplace(key, faces);
  return faces;
}

// ASCII goes to the Latin face without asking the font, so spaces and digits between Chinese
// characters start a run of their own.
TTF_Font* WindowText::FontFor(const Faces& faces, char32_t cp) const {
  if (cp < 0x80 || Sdl().TTF_GlyphIsProvided32(faces.latin, static_cast<Uint32>(cp))) return faces.latin;
  if (Sdl().TTF_GlyphIsProvided32(faces.cjk, static_cast<Uint32>(cp))) return faces.cjk;
  return faces.latin;  // neither has it: the Latin face's missing-glyph mark
}

// SDL_ttf gives descents as negative numbers. With ascents 15 and 18 and descents -4 and -5, the
// height is 18 - (-5) = 23, which is room for either face on one baseline.
int WindowText::LineHeight(int pixels, TextStyle style) {
  const Faces faces = FacesFor(pixels, style);
  return std::max(Sdl().TTF_FontAscent(faces.latin), Sdl().TTF_FontAscent(faces.cjk)) -
         std::min(Sdl().TTF_FontDescent(faces.latin), Sdl().TTF_FontDescent(faces.cjk));
}

int WindowText::Measure(std::string_view text, int pixels, TextStyle style) {
  const Faces faces = FacesFor(pixels, style);
  int width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [cp, length] = textlayout::Decode(text, at);
    at += length;
    int advance = 0;
    const Uint32 glyph = static_cast<Uint32>(cp);
    if (Sdl().TTF_GlyphMetrics32(FontFor(faces, cp), glyph, nullptr, nullptr, nullptr, nullptr, &advance) == 0)
      width += advance;
  }
  return width;
}

std::vector<std::string> WindowText::Wrap(std::string_view text, int width, int pixels, TextStyle style) {
  const Faces faces = FacesFor(pixels, style);
  // A width of zero or less becomes one pixel. Control characters take no width, matching Render,
  // which leaves them out.
  return textlayout::Wrap(text, std::max(1, width), [&](char32_t cp) {
    if (IsControl(cp)) return 0;
    int advance = 0;
    Sdl().TTF_GlyphMetrics32(FontFor(faces, cp), static_cast<Uint32>(cp), nullptr, nullptr, nullptr, nullptr, &advance);
    return advance;
  });
}

WindowText::Line WindowText::Render(std::string_view text, int pixels, TextStyle style) {
  const auto key = std::make_tuple(std::string(text), pixels, style);
  if (auto it = _lines.find(key); it != _lines.end()) {
    // A hit renews the line's age, so text drawn in each frame is never released.
    it->second.lastUsed = _frame;
    return it->second.line;
  }
  const Faces faces = FacesFor(pixels, style);
  // Runs of characters that one face draws, each put on the common baseline.
  std::vector<Run> runs;
  for (std::size_t at = 0; at < text.size();) {
    const auto [cp, length] = textlayout::Decode(text, at);
    // A decoded U+FFFD of length 1 stands for a bad byte, since the real character takes three
    // bytes in UTF-8. It is replaced by the proper encoding so that the run stays valid UTF-8.
    const std::string glyph = cp == 0xFFFD && length == 1 ? std::string("\xEF\xBF\xBD") : std::string(text.substr(at, length));
    at += length;
    // This also drops U+0000, which would otherwise end the run early when it is passed as a C
    // string.
    if (IsControl(cp)) continue;  // control characters are not drawn
    TTF_Font* font = FontFor(faces, cp);
    // A new run starts only when the face changes: two Latin letters followed by two Chinese
    // characters give two runs, not four.
    if (runs.empty() || runs.back().font != font) runs.push_back({font, {}});
    runs.back().text += glyph;
  }
  const int ascent = std::max(Sdl().TTF_FontAscent(faces.latin), Sdl().TTF_FontAscent(faces.cjk));
  const int height = LineHeight(pixels, style);
  std::vector<SDL_Surface*> pieces;
  int width = 0;
  for (const Run& run : runs) {
    SDL_Surface* piece = Sdl().TTF_RenderUTF8_Blended(run.font, run.text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!piece) continue;
    pieces.push_back(piece);
    width += piece->w;
  }
  Line line;
  // Empty text, or text of control characters alone, has no width and keeps a null texture with
  // zero size.
  if (width > 0) {
    SDL_Surface* whole = Sdl().SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (whole) {
      Sdl().SDL_FillRect(whole, nullptr, Sdl().SDL_MapRGBA(whole->format, 255, 255, 255, 0));
      int x = 0;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        Sdl().SDL_SetSurfaceBlendMode(pieces[i], SDL_BLENDMODE_NONE);  // copy the glyphs' coverage as it is
        // Moves each piece down by the difference in ascent: with a line ascent of 18 and a face
        // ascent of 15 it starts at row 3, so both baselines meet at row 18.
        SDL_Rect to{x, ascent - Sdl().TTF_FontAscent(runs[i].font), pieces[i]->w, pieces[i]->h};
        Sdl().SDL_UpperBlit(pieces[i], nullptr, whole, &to);
        x += pieces[i]->w;
      }
      line.texture = Sdl().SDL_CreateTextureFromSurface(_renderer, whole);
      if (line.texture) {
        Sdl().SDL_SetTextureBlendMode(line.texture, SDL_BLENDMODE_BLEND);
        line.width = width;
        line.height = height;
      }
      Sdl().SDL_FreeSurface(whole);
    }
  }
  for (SDL_Surface* piece : pieces) Sdl().SDL_FreeSurface(piece);
  // Lines without a texture are cached too, so asking for an empty text again costs only a lookup.
  _lines[key] = Cached{line, _frame};
  return line;
}

void WindowText::EndFrame() {
  ++_frame;
  for (auto it = _lines.begin(); it != _lines.end();) {
    // A line last used in frame 10 stays while the counter is at 190 and goes when it reaches 191,
    // as 181 is more than 180.
    if (_frame - it->second.lastUsed > kKeepFrames) {
      if (it->second.line.texture) Sdl().SDL_DestroyTexture(it->second.line.texture);
      it = _lines.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace window
