/*
 * Draws the launcher's screens into an SDL window and turns keys and mouse clicks into commands
 * for the focused dialog button. Each Present first handles the waiting events against the button
 * boxes recorded by the last frame drawn, then clears that layout and lets a temporary Frame draw
 * and record the new one. Drawing goes to an off-screen canvas, which is copied to the window and
 * which WriteSnapshot reads back. What must last between frames (bar fill, focus, sprite textures,
 * layout) lives in the presenter; Close releases the SDL objects and turns later calls into
 * no-ops.
 */
#include "shell/ui/WindowPresenter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Gui.h"
#include "platform/engine/Widgets.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "shell/ui/SdlLibrary.h"
#include "shell/ui/WindowText.h"

namespace window {
namespace {

using screens::FindActive;
using screens::Shown;

// [SECTION] Sizes

using namespace palette;

// The layout is drawn for 1280 x 720 and scaled by the window's size, so it follows a resize.
constexpr double kDesignWidth = 1280;
constexpr double kDesignHeight = 720;
// How quickly the bar's fill catches up with the slider (seconds to close ~63 % of the gap).
constexpr double kFillEase = 0.08;

// Clamps before scaling, because a value above 1 would wrap in eight bits: 1.2 gives 306, which
// would be stored as 50. In range, 0.5 gives 127.5 and rounds to 128.
Rgba Tinted(const engine::Color& c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

TextStyle StyleOf(engine::FontStyle style) {
  switch (style) {
    case engine::FontStyle::Normal: return TextStyle::Normal;
    case engine::FontStyle::Bold: return TextStyle::Bold;
    case engine::FontStyle::Italic: return TextStyle::Italic;
    case engine::FontStyle::BoldAndItalic: return TextStyle::BoldItalic;
  }
  // Reached just for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new style is not handled.
  return TextStyle::Normal;
}

// Writes 8-bit RGBA rows from the top down, `width * 4` bytes apart, so `rgba` must hold width *
// height * 4 bytes. Returns false when libpng cannot write the file.
bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<Uint8>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), width * 4, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace

// [SECTION] One frame's drawing

class WindowPresenter::Frame {
 public:
  // The smaller of the two ratios sets the scale, so the layout fits both ways: 1920 x 1080 gives
  // 1.5, 1280 x 360 gives 0.5. Below 448 pixels of width or 252 of height the scale stays at 0.35
  // and the layout stops shrinking.
  Frame(WindowPresenter& owner, engine::Engine& engine, int width, int height)
      : _owner(owner), _engine(engine), _renderer(owner._renderer), _text(*owner._text), _width(width), _height(height),
        _scale(std::clamp(std::min(width / kDesignWidth, height / kDesignHeight), 0.35, 4.0)) {}

  // The order of the calls is the stacking order, since each one paints over what is already on
  // the canvas. The loading screen and the scene widgets exclude each other; the dialog, the hint
  // and the labels can lie over either.
  void Draw() {
    Fill({0, 0, _width, _height}, kBackground);
    if (const GameLoading* loading = FindActive<GameLoading>(_engine)) {
      DrawLoading(*loading);
    } else {
      // Without this, the next loading screen would open with the bar where the last one left it.
      _owner._shownFill = 0;
      DrawSceneWidgets();
    }
    if (const GameDualTipUI* dialog = FindActive<GameDualTipUI>(_engine)) DrawDialog(*dialog);
    DrawQuitHint();  // over the dialog's shade: the way out stays readable
    DrawLabels();
  }

 private:
  // Converts design pixels to window pixels, at least 1, so that thin edges survive a small
  // window: S(2) at scale 0.35 is 0.7 and becomes 1.
  int S(double designPixels) const { return std::max(1, static_cast<int>(std::lround(designPixels * _scale))); }

  // Blend mode and colour are state of the renderer that outlives a call, so both are set each
  // time. An opaque colour replaces the pixels; a translucent one, such as a faded dot, mixes with
  // them.
  void Fill(const Box& box, Rgba c) {
    Sdl().SDL_SetRenderDrawBlendMode(_renderer, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    Sdl().SDL_SetRenderDrawColor(_renderer, c.r, c.g, c.b, c.a);
    const SDL_Rect rect{box.x, box.y, box.width, box.height};
    Sdl().SDL_RenderFillRect(_renderer, &rect);
  }

  // The four bands lie inside the box, so the outline does not enlarge it. They overlap at the
  // corners, where a translucent colour would come out denser.
  void Outline(const Box& box, int thickness, Rgba c) {
    Fill({box.x, box.y, box.width, thickness}, c);
    Fill({box.x, box.y + box.height - thickness, box.width, thickness}, c);
    Fill({box.x, box.y, thickness, box.height}, c);
    Fill({box.x + box.width - thickness, box.y, thickness, box.height}, c);
  }

  // Draws one line with its left edge at `x` and its top at `y`; returns its width.
  int Text(const std::string& text, int x, int y, int pixels, Rgba c, TextStyle style = TextStyle::Normal) {
    const WindowText::Line line = _text.Render(text, pixels, style);
    // No texture means nothing to draw, and the width reported is 0. The colour is applied below
    // when the texture is copied and is not passed to Render, so it has to be set before each
    // copy.
    if (!line.texture) return 0;
    Sdl().SDL_SetTextureColorMod(line.texture, c.r, c.g, c.b);
    Sdl().SDL_SetTextureAlphaMod(line.texture, c.a);
    const SDL_Rect to{x, y, line.width, line.height};
    Sdl().SDL_RenderCopy(_renderer, line.texture, nullptr, &to);
    return line.width;
  }

  // Draws a line centred on `centreX`, or on the centre of `stem` (a leading part of the line)
  // when given, so a line does not move as its tail changes.
  void Centred(const std::string& text, int centreX, int y, int pixels, Rgba c, const std::string* stem = nullptr,
               TextStyle style = TextStyle::Normal) {
    // With a stem 200 pixels wide centred on 640, the line starts at 540 however long its tail
    // grows.
    const int width = _text.Measure(stem ? *stem : text, pixels, style);
    Text(text, centreX - width / 2, y, pixels, c, style);
  }

  // Places each shown widget relative to the middle of the window, so hiding one does not move the
  // others. At 1280 x 720 the middle is 360: the status line starts at 296, the bar spans 346 to
  // 374, the percentage starts at 384, the speed line at 418, and the waiting ring is centred on
  // 480.
  void DrawLoading(const GameLoading& loading) {
    const int mid = _height / 2;
    const int centre = _width / 2;
    if (const engine::Image* art = Shown(loading.tip_Image); art && art->sprite) {
      const int side = S(160);
      DrawSprite(*art->sprite, art->color, {centre - side / 2, mid - S(120) - side, side, side});
    }
    if (const engine::Text* status = Shown(loading.tips)) {
      const std::string stem = screens::StatusStem(loading, status->text);
      Centred(status->text, centre, mid - S(64), S(30), kText, &stem);
    }
    if (const engine::Slider* slider = Shown(loading.loadSlider)) {
      const int width = std::min(_width - S(80), S(760));
      const Box frame{centre - width / 2, mid - S(14), width, S(28)};
      const int edge = S(2);
      // The track is inset by the edge on each side; the frame is filled first, and what the track
      // leaves uncovered is the border.
      const Box track{frame.x + edge, frame.y + edge, frame.width - 2 * edge, frame.height - 2 * edge};
      // The fill eases toward the slider's value (a new download starts again from empty).
      const float target = std::clamp(slider->NormalizedValue(), 0.0f, 1.0f);
      float& shown = _owner._shownFill;
      // A lower target is taken at once; just a rise is eased.
      if (target < shown) shown = target;
      // A negative time step would make the factor below negative and push the fill backwards.
      const double dt = std::max(0.0, _engine.Time().unscaledDeltaTime);
      // The exponential makes the speed independent of the frame rate: two steps of 8 ms close as
      // much of the gap as one of 16 ms, about 18 %. From 0.5 toward 1, one such 16 ms step gives
      // about 0.59.
      shown += static_cast<float>((target - shown) * (1 - std::exp(-dt / kFillEase)));
      // Easing closes just a share of the gap each time, so the last bit is snapped; otherwise a
      // finished bar could stay a fraction short.
      if (target - shown < 0.0005f) shown = target;
      Fill(frame, kTrackEdge);
      Fill(track, kTrack);
      const double filled = shown * track.width;
      // With a track 756 wide and a fill of 0.3335, 252.126 columns are covered: 252 are painted
      // solid and the next one gets alpha 32, which is 0.126 of 255.
      const int whole = static_cast<int>(filled);
      Fill({track.x, track.y, whole, track.height}, kFill);
      // The partly covered column, for a fill that moves by less than a pixel a frame.
      const auto part = static_cast<Uint8>(std::lround((filled - whole) * 255));
      if (part > 0 && whole < track.width) Fill({track.x + whole, track.y, 1, track.height}, {kFill.r, kFill.g, kFill.b, part});
      _owner._layout.bar = track;
      // Counts the solid columns; the partly covered one is left out.
      _owner._layout.barFilled = whole;
    }
    if (const engine::Text* percent = Shown(loading.processText)) Centred(percent->text, centre, mid + S(24), S(24), kText);
    if (const engine::Text* speed = Shown(loading.speedText)) Centred(speed->text, centre, mid + S(58), S(20), kQuietText);
    if (const engine::Entity* waiting = loading.waittingUI.get(); waiting && waiting->activeInHierarchy())
      DrawWaiting(centre, mid + S(120));
    if (const engine::Text* version = Shown(loading.tip_Version); version && !version->text.empty())
      Text(version->text, S(16), _height - S(16) - _text.LineHeight(S(18)), S(18), kQuietText);
  }

  // A ring of eight dots whose brightest dot turns once a second.
  void DrawWaiting(int x, int y) {
    // Dot 0 is at the top and the numbers run clockwise. At a quarter of a second the leading dot
    // is 2, on the right, at full strength; dot 1 just behind it has 0.9 of that, and dot 3, which
    // leads next, has 0.3. The added 8 keeps the argument of fmod positive for dots ahead of the
    // leader.
    const double turn = std::fmod(_engine.Time().realtimeSinceStartup, 1.0);
    const int radius = S(20);
    const int dot = S(7);
    for (int i = 0; i < 8; ++i) {
      const double angle = i * 2 * std::numbers::pi / 8;
      const double behind = std::fmod(turn * 8 - i + 8, 8.0) / 8;  // 0 for the leading dot
      const auto alpha = static_cast<Uint8>(std::lround(255 * (1 - 0.8 * behind)));
      const int cx = x + static_cast<int>(std::lround(radius * std::sin(angle)));
      const int cy = y - static_cast<int>(std::lround(radius * std::cos(angle)));
      Fill({cx - dot / 2, cy - dot / 2, dot, dot}, {kFill.r, kFill.g, kFill.b, alpha});
    }
  }

  void DrawQuitHint() {
    const std::string hint = screens::QuitHint();
    const int pixels = S(18);
    const int width = _text.Measure(hint, pixels);
    // Uses the same text size and margin as the version line in the opposite corner, so the two
    // share a row.
    Text(hint, _width - S(16) - width, _height - S(16) - _text.LineHeight(pixels), pixels, kQuietText);
  }

  // Measures everything first, because the box's height depends on the wrapped message and its
  // position on that height. Then it draws from the top down and records the box and each button's
  // face in the layout, which HandleEvents uses to find the button under the mouse.
  void DrawDialog(const GameDualTipUI& dialog) {
    Fill({0, 0, _width, _height}, kShade);
    const int width = std::min(_width - S(40), S(640));
    const int pad = S(28);
    const int inner = width - 2 * pad;
    const int titlePixels = S(30), messagePixels = S(23), buttonPixels = S(24);
    const int titleHeight = _text.LineHeight(titlePixels, TextStyle::Bold);
    const int lineHeight = _text.LineHeight(messagePixels) + S(6);
    const std::string message = Shown(dialog.details) ? dialog.details->text : std::string();
    // An empty message takes no lines, so the box shrinks to the title and the buttons.
    std::vector<std::string> lines = message.empty() ? std::vector<std::string>{} : _text.Wrap(message, inner, messagePixels);
    const int buttonHeight = S(54);
    const int fixed = pad + titleHeight + S(18) + S(28) + buttonHeight + pad;
    // The lines that fit between the fixed parts, with a small margin to the window's edge. With a
    // window 720 high, 192 fixed and lines of 34, (720 - 20 - 192) / 34 gives 14. Lines beyond
    // that are dropped without a mark; at least one is kept, even in a window too low for it.
    const int maxLines = std::max(1, (_height - S(20) - fixed) / lineHeight);
    if (static_cast<int>(lines.size()) > maxLines) lines.resize(static_cast<std::size_t>(maxLines));
    const int height = fixed + static_cast<int>(lines.size()) * lineHeight;
    const Box box{(_width - width) / 2, (_height - height) / 2, width, height};
    Fill(box, kBoxFace);
    Outline(box, S(2), kBoxEdge);
    _owner._layout.dialog = box;

    int y = box.y + pad;
    if (const engine::Text* title = Shown(dialog.title)) Centred(title->text, box.x + width / 2, y, titlePixels, kText, nullptr, TextStyle::Bold);
    y += titleHeight + S(18);
    for (const std::string& line : lines) {
      Text(line, box.x + pad, y, messagePixels, kText);
      y += lineHeight;
    }

    // The buttons, side by side and centred at the bottom of the box.
    const std::vector<engine::Button*> buttons = screens::DialogButtons(dialog);
    const int gap = S(32);
    std::vector<int> widths;
    int total = 0;
    for (engine::Button* button : buttons) {
      // A button is as wide as its label plus 24 design pixels on each side, but not under 160.
      // The gap is added from the second button on, so two buttons of 160 total 352 and start 144
      // into a box of 640.
      widths.push_back(std::max(S(160), _text.Measure(screens::ButtonLabel(dialog, *button), buttonPixels) + S(48)));
      total += widths.back() + (widths.size() > 1 ? gap : 0);
    }
    int x = box.x + (width - total) / 2;
    const int top = box.y + height - pad - buttonHeight;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const Box face{x, top, widths[i], buttonHeight};
      const bool ok = buttons[i] == dialog.confirmButton.get();
      Fill(face, ok ? kOkFace : kCancelFace);
      // Index is a position in the DialogButtons list, so the buttons must be drawn from that list
      // in its own order, or the outline would mark another button than the one a key presses.
      if (static_cast<int>(i) == _owner._focus.Index()) Outline(face, S(3), kFocusEdge);
      const int textHeight = _text.LineHeight(buttonPixels);
      Centred(screens::ButtonLabel(dialog, *buttons[i]), x + widths[i] / 2, top + (buttonHeight - textHeight) / 2,
              buttonPixels, ok ? kOkText : kText);
      // Stores the button with its face as drawn, so a click is tested against what is on the
      // screen.
      _owner._layout.buttons.emplace_back(buttons[i], face);
      x += widths[i] + gap;
    }
  }

  // Stretches the sprite to `to` and tints it. The tint is state of the cached texture, which
  // several widgets may share, so it is set before each copy. A sprite without a usable texture
  // draws nothing and is not recorded in the layout.
  void DrawSprite(const engine::Sprite& sprite, const engine::Color& tint, const Box& to) {
    SDL_Texture* texture = _owner.TextureOf(sprite);
    if (!texture) return;
    const Rgba c = Tinted(tint);
    Sdl().SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    Sdl().SDL_SetTextureAlphaMod(texture, c.a);
    const SDL_Rect rect{to.x, to.y, to.width, to.height};
    Sdl().SDL_RenderCopy(_renderer, texture, nullptr, &rect);
    _owner._layout.sprites.push_back(to);
  }

  // The scenes' own texts and sprites: blocks stacked top to bottom, centred on the screen.
  void DrawSceneWidgets() {
    // One measured widget. The first loop fills the blocks and adds up their heights, as the stack
    // can be centred just once its total is known; the second loop draws them.
    struct Block {
      std::vector<std::string> lines;  // a text, or a sprite's name when it has no pixels
      int pixels = 0;
      Rgba colour{};
      const engine::Image* image = nullptr;  // a sprite with pixels
      int side = 0;                          // its drawn height
      int height = 0;
    };
    std::vector<Block> blocks;
    const int spacing = S(24);
    int total = 0;
    for (const engine::Component* widget : screens::SceneWidgets(_engine)) {
      Block block;
      if (const auto* text = dynamic_cast<const engine::Text*>(widget)) {
        if (text->text.empty()) continue;
        // Font sizes are doubled before scaling: size 14 is drawn 28 pixels high at scale 1.
        block.pixels = S(text->fontSize * 2.0);
        block.colour = Tinted(text->color);
        block.lines = _text.Wrap(text->text, _width - S(80), block.pixels);
        block.height = static_cast<int>(block.lines.size()) * _text.LineHeight(block.pixels);
      } else {
        // The cast is unchecked: it relies on SceneWidgets returning nothing but Text and Image.
        // Another widget type would need its own branch here first.
        const auto& image = static_cast<const engine::Image&>(*widget);
        if (!image.sprite) continue;
        const engine::Texture* pixels = image.sprite->texture.get();
        // Matches what TextureOf demands of the pixels, so a sprite it would refuse shows its name
        // instead of leaving a blank space. Widening the width first keeps the byte count out of
        // int arithmetic.
        const bool drawable = pixels && pixels->width > 0 && pixels->height > 0 && image.sprite->rect.width >= 1 &&
                              image.sprite->rect.height >= 1 &&
                              pixels->rgba.size() >= static_cast<std::size_t>(pixels->width) * pixels->height * 4;
        if (drawable) {
          block.image = &image;
          const double longest = std::max(image.sprite->rect.width, image.sprite->rect.height);
          // The longer side gets 36 % of the window's smaller dimension, at most 256 design
          // pixels. At 1280 x 720 that is 256, so a 200 x 100 sprite is drawn 128 high, and the
          // second loop derives the width of 256 from the same proportions.
          const double side = std::min({_height * 0.36, _width * 0.36, S(256) * 1.0});
          block.side = std::max(1, static_cast<int>(std::lround(side / longest * image.sprite->rect.height)));
          block.height = block.side;
        } else {
          block.pixels = S(24);
          block.colour = kQuietText;
          block.lines = {"[" + (image.sprite->name.empty() ? image.name() : image.sprite->name) + "]"};
          block.height = _text.LineHeight(block.pixels);
        }
      }
      total += block.height + (blocks.empty() ? 0 : spacing);
      blocks.push_back(std::move(block));
    }
    // A stack taller than the window starts at its top edge and runs off the bottom, so the first
    // widgets stay visible.
    int y = std::max(0, (_height - total) / 2);
    for (const Block& block : blocks) {
      if (block.image) {
        const engine::Sprite& sprite = *block.image->sprite;
        const int width = std::max(1, static_cast<int>(std::lround(block.side * sprite.rect.width / sprite.rect.height)));
        DrawSprite(sprite, block.image->color, {(_width - width) / 2, y, width, block.side});
      } else {
        const int lineHeight = _text.LineHeight(block.pixels);
        for (std::size_t i = 0; i < block.lines.size(); ++i)
          Centred(block.lines[i], _width / 2, y + static_cast<int>(i) * lineHeight, block.pixels, block.colour);
      }
      y += block.height + spacing;
    }
  }

  // This frame's immediate-mode labels, in screen pixels, from the top-left of their rectangle
  // less its border. As an immediate-mode label does by default, a line is not wrapped and may
  // run past the rectangle; line feeds start new lines.
  void DrawLabels() {
    for (const engine::GuiLabel& label : _engine.Gui().Labels()) {
      // Label sizes and rectangles are already window pixels, so they do not go through S(). The
      // minimum gives a size of 0 or less a drawable height.
      const int pixels = std::max(6, label.style.fontSize);
      const TextStyle style = StyleOf(label.style.fontStyle);
      const int x = static_cast<int>(label.rect.x) + label.style.border.left;
      int y = static_cast<int>(label.rect.y) + label.style.border.top;
      const int lineHeight = _text.LineHeight(pixels, style);
      std::size_t start = 0;
      // The comparison includes the end, so a text ending in a line feed has an empty last line.
      // For "a\nb" the starts are 0 and 2; then start becomes 4, past the size of 3, and the loop
      // ends.
      while (start <= label.text.size()) {
        const std::size_t end = std::min(label.text.find('\n', start), label.text.size());
        Text(label.text.substr(start, end - start), x, y, pixels, kText, style);
        y += lineHeight;
        start = end + 1;
      }
    }
  }

  // A Frame is a temporary that lives for one Draw call within Present, so these references cannot
  // outlast the presenter or the engine. Anything the next frame needs must go into the owner.
  WindowPresenter& _owner;
  engine::Engine& _engine;
  SDL_Renderer* _renderer;
  WindowText& _text;
  int _width;
  int _height;
  double _scale;
};

// [SECTION] WindowPresenter

WindowPresenter::WindowPresenter(const WindowOptions& options) {
  // SDL reads this hint while it initialises, so it has to be set before SDL_InitSubSystem.
  Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C and SIGTERM stay the program's
  Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw WindowError(std::string("no display: ") + Sdl().SDL_GetError());
  _window = Sdl().SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options.width, options.height, SDL_WINDOW_RESIZABLE);
  // The renderer must support target textures, as Present draws to a canvas. Synchronised
  // presentation is tried first; where that fails, a renderer without it is accepted, and
  // presenting then does not wait for the display.
  if (_window)
    _renderer = Sdl().SDL_CreateRenderer(_window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (_window && !_renderer) _renderer = Sdl().SDL_CreateRenderer(_window, -1, SDL_RENDERER_TARGETTEXTURE);
  // A constructor that throws gets no destructor call, so each failure from here on must undo the
  // earlier steps by hand. The message is copied first, since the cleanup calls may change SDL's
  // last error.
  if (!_renderer) {
    const std::string reason = Sdl().SDL_GetError();
    if (_window) Sdl().SDL_DestroyWindow(_window);
    Sdl().SDL_Quit();
    throw WindowError("no window can be opened: " + reason);
  }
  try {
    _text = std::make_unique<WindowText>(_renderer, options.latinFont.empty() ? SHELL_FONT_LATIN : options.latinFont,
                                         options.cjkFont.empty() ? SHELL_FONT_CJK : options.cjkFont);
  } catch (const std::exception& error) {
    Sdl().SDL_DestroyRenderer(_renderer);
    Sdl().SDL_DestroyWindow(_window);
    Sdl().SDL_Quit();
    throw WindowError(error.what());
  }
}

WindowPresenter::~WindowPresenter() { Close(); }

// Textures go before the renderer that made them, and the renderer before its window: destroying a
// renderer frees its textures, and a later SDL_DestroyTexture would use a dead pointer. The flag
// makes a second call, such as the destructor's after an explicit Close, do nothing.
void WindowPresenter::Close() {
  if (_closed) return;
  _closed = true;
  for (auto& [key, sprite] : _sprites) Sdl().SDL_DestroyTexture(sprite.texture);
  _sprites.clear();
  _text.reset();
  if (_canvas) Sdl().SDL_DestroyTexture(_canvas);
  Sdl().SDL_DestroyRenderer(_renderer);
  Sdl().SDL_DestroyWindow(_window);
  Sdl().SDL_Quit();
}

// The size in output pixels, the unit Present lays the frame out in; 0 once closed.
int WindowPresenter::Width() const {
  int w = 0, h = 0;
  if (!_closed) Sdl().SDL_GetRendererOutputSize(_renderer, &w, &h);
  return w;
}

int WindowPresenter::Height() const {
  int w = 0, h = 0;
  if (!_closed) Sdl().SDL_GetRendererOutputSize(_renderer, &w, &h);
  return h;
}

// Just asks for the new size. Present reads the real one each frame and rebuilds the canvas to
// match.
void WindowPresenter::Resize(int width, int height) {
  if (!_closed) Sdl().SDL_SetWindowSize(_window, width, height);
}

unsigned WindowPresenter::WindowId() const { return _closed ? 0 : Sdl().SDL_GetWindowID(_window); }

void WindowPresenter::Present(engine::Engine& engine) {
  if (_closed) return;
  // Must run before the layout is cleared below: the clicks were aimed at the last frame drawn,
  // and its button boxes are what they are tested against.
  HandleEvents(engine);
  int width = 0, height = 0;
  Sdl().SDL_GetRendererOutputSize(_renderer, &width, &height);
  if (width <= 0 || height <= 0) return;  // minimised
  // DrawLabels takes label rectangles as window pixels, so the GUI is told this size as its
  // screen.
  engine.Gui().screen = {width, height};
  // The canvas keeps the last picture between frames; the window's own buffer is not guaranteed to
  // after SDL_RenderPresent. It is remade when the size changes.
  if (!_canvas || width != _canvasWidth || height != _canvasHeight) {
    if (_canvas) Sdl().SDL_DestroyTexture(_canvas);
    _canvas = Sdl().SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, width, height);
    _canvasWidth = width;
    _canvasHeight = height;
  }
  // Comes after the events, since a press may have closed or replaced the dialog, and before Draw,
  // which reads the focus index.
  _focus.Follow(engine);
  _layout = {};
  Sdl().SDL_SetRenderTarget(_renderer, _canvas);
  Frame(*this, engine, width, height).Draw();
  Sdl().SDL_SetRenderTarget(_renderer, nullptr);
  Sdl().SDL_RenderCopy(_renderer, _canvas, nullptr, nullptr);
  Sdl().SDL_RenderPresent(_renderer);
  _text->EndFrame();
  // Frees the uploaded copy of each sprite whose source texture is gone. The entry holds no
  // ownership of that source, so the cache does not keep unloaded art alive.
  std::erase_if(_sprites, [](auto& entry) {
    if (!entry.second.source.expired()) return false;
    Sdl().SDL_DestroyTexture(entry.second.texture);
    return true;
  });
}

void WindowPresenter::HandleEvents(engine::Engine& engine) {
  using screens::ScreenCommand;
  // Searches the boxes of the last frame drawn. Once a click clears them, the remaining events in
  // the queue find no button until the next frame.
  const auto buttonAt = [this](int x, int y) -> engine::Button* {
    for (const auto& [button, box] : _layout.buttons)
      if (box.Contains(x, y)) return button;
    return nullptr;
  };
  SDL_Event event;
  while (Sdl().SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        _focus.Apply(engine, ScreenCommand::Quit);
        break;
      case SDL_KEYDOWN: {
        // The key's meaning in the current keyboard layout, not its position, so q is wherever the
        // layout puts it.
        const SDL_Keycode key = event.key.keysym.sym;
        const bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        if (key == SDLK_q) _focus.Apply(engine, ScreenCommand::Quit);
        else if (key == SDLK_ESCAPE) _focus.Apply(engine, ScreenCommand::Escape);
        else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) _focus.Apply(engine, ScreenCommand::PressFocused);
        else if (key == SDLK_TAB) _focus.Apply(engine, shift ? ScreenCommand::FocusPrevious : ScreenCommand::FocusNext);
        else if (key == SDLK_RIGHT || key == SDLK_DOWN) _focus.Apply(engine, ScreenCommand::FocusNext);
        else if (key == SDLK_LEFT || key == SDLK_UP) _focus.Apply(engine, ScreenCommand::FocusPrevious);
        break;
      }
      case SDL_MOUSEMOTION:
        // Hovering moves the same focus the keys use, so Enter presses the button last pointed at.
        // Moving off a button leaves the focus there.
        if (engine::Button* hovered = buttonAt(event.motion.x, event.motion.y)) _focus.FocusOn(engine, hovered);
        break;
      case SDL_MOUSEBUTTONDOWN:
        // A press beside the buttons stores null, so dragging onto a button and letting go there
        // does nothing.
        if (event.button.button == SDL_BUTTON_LEFT) _pressed = buttonAt(event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        // A click is a press and a release on the same button, as on any desktop.
        if (event.button.button == SDL_BUTTON_LEFT && _pressed && buttonAt(event.button.x, event.button.y) == _pressed) {
          // The focus is set first because PressFocused acts on it; a click thus takes the same
          // path as Enter.
          _focus.FocusOn(engine, _pressed);
          _focus.Apply(engine, ScreenCommand::PressFocused);
          _layout.buttons.clear();  // the press may have closed or replaced the dialog
        }
        _pressed = nullptr;
        break;
      default:
        break;
    }
  }
}

// Returns the uploaded pixels of the sprite's rectangle, made on first use and owned by the cache,
// so callers must not destroy them. Null when there is nothing to draw or SDL fails. Later changes
// to a source texture's pixels are not picked up while its entry lives.
SDL_Texture* WindowPresenter::TextureOf(const engine::Sprite& sprite) {
  const engine::Texture* texture = sprite.texture.get();
  if (!texture || texture->width <= 0 || texture->height <= 0) return nullptr;
  // Upload reads straight from this buffer, so data shorter than the stated size is refused before
  // it can be read past its end.
  if (texture->rgba.size() < static_cast<std::size_t>(texture->width) * texture->height * 4) return nullptr;
  // The sprite's rectangle in whole pixels, cut to the texture.
  const auto pixel = [](float at, int limit) { return static_cast<int>(std::clamp(std::lround(at), 0L, static_cast<long>(limit))); };
  const int left = pixel(sprite.rect.x, texture->width), top = pixel(sprite.rect.y, texture->height);
  // The edges are rounded, not the width, so neighbours in an atlas neither overlap nor leave a
  // gap: x 10.4 with width 10.4 covers pixels 10 to 20, and a sprite starting at 20.8 begins at
  // 21.
  const int width = pixel(sprite.rect.x + sprite.rect.width, texture->width) - left;
  const int height = pixel(sprite.rect.y + sprite.rect.height, texture->height) - top;
  if (width <= 0 || height <= 0) return nullptr;
  const SpriteKey key{texture, left, top, width, height};
  if (auto it = _sprites.find(key); it != _sprites.end()) {
    // The key holds the source's address, which a new texture may get after the old one is freed.
    // An expired source shows that the entry belongs to the old one, so it is replaced.
    if (!it->second.source.expired()) return it->second.texture;
    Sdl().SDL_DestroyTexture(it->second.texture);
    _sprites.erase(it);
  }
  SDL_Texture* made =
      Sdl().SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!made) return nullptr;
  // The rectangle's first pixel: left 3, top 2 in a texture 64 wide is byte (2 * 64 + 3) * 4 =
  // 524. The pitch passed below is the full source row, so each step down skips the pixels outside
  // the rectangle.
  const std::uint8_t* first = texture->rgba.data() + (static_cast<std::size_t>(top) * texture->width + left) * 4;
  Sdl().SDL_UpdateTexture(made, nullptr, first, texture->width * 4);
  Sdl().SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
  Sdl().SDL_SetTextureScaleMode(made, SDL_ScaleModeLinear);  // atlas art scaled up smoothly
  _sprites[key] = SpriteTexture{sprite.texture, made};
  return made;
}

// Saves the last frame drawn and returns the file's path; the path is empty when closed, before
// the first frame, or when reading or writing fails.
std::filesystem::path WindowPresenter::WriteSnapshot(const std::filesystem::path& stem) {
  if (_closed || !_canvas) return {};
  std::vector<Uint8> pixels(static_cast<std::size_t>(_canvasWidth) * _canvasHeight * 4);
  Sdl().SDL_SetRenderTarget(_renderer, _canvas);
  const int read =
      Sdl().SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), _canvasWidth * 4);
  // Restored before the result is checked, so a failed read does not leave the renderer pointed at
  // the canvas.
  Sdl().SDL_SetRenderTarget(_renderer, nullptr);
  if (read != 0) return {};
  std::filesystem::path file = stem;
  // Appends instead of replacing an extension, so a stem "shot.1" gives "shot.1.png".
  file += ".png";
  return WritePng(file, _canvasWidth, _canvasHeight, pixels) ? file : std::filesystem::path();
}

}  // namespace window
