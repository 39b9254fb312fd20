// WindowPresenter: draws the launcher's screens in a desktop window, as a game shows them, and
// turns the player's mouse and keys into button presses.
//
// What it draws, from the same widgets as the terminal presenter (ScreenReading.h):
//   the loading screen (GameLoading): the status line with its dots, the progress bar (its fill
//   eases toward the slider's value, so it fills smoothly), the percentage, the speed line, the
//   waiting indicator (a turning ring of dots) and the version line;
//   the tip dialog (GameDualTipUI) when shown: a box over a dimmed screen with the title, the
//   message wrapped to the box and its shown buttons, the focused one outlined;
//   without a loading screen, the scenes' own Text and Image widgets stacked and centred (sprites
//   of the atlases scaled up with linear filtering), under the dialog;
//   this frame's immediate-mode labels (the frame-rate overlay, for one) over everything;
//   the quit hint in the bottom-right corner.
// The layout is computed from the window's size at every frame, so it follows a resize; Gui's
// screen size is set to the window's.
//
// Input: a left click on a shown dialog button presses it (where it was drawn in the last frame);
// the pointer over a button focuses it; the keys are those of the terminal (Enter or Space press
// the focused button, Tab and the arrows move the focus, Escape presses cancel or quits when no
// dialog is open, q quits); closing the window quits as the tip's quit does. Presses go through
// Button::Click.
//
// Frames are drawn into a canvas texture and then shown, so WriteSnapshot can save the picture of
// the last frame as a PNG. Presenting waits for the display's refresh where the renderer offers
// it, so the frame loop keeps the display's pace without spinning.
//
// Main thread only; one window presenter at a time (it owns SDL's video subsystem).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/Presenter.h"
#include "shell/ui/ScreenReading.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace engine {
class Button;
class Engine;
struct Sprite;
struct Texture;
}  // namespace engine

namespace window {

class WindowText;

// No window can be opened (no display, no video driver, a font missing); the text says why.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WindowOptions {
  int width = 1280;
  int height = 720;
  std::string title = "Launcher";
  std::filesystem::path latinFont;  // empty: the packaged font the build names (SHELL_FONT_LATIN)
  std::filesystem::path cjkFont;    // empty: the packaged font with the Chinese glyphs (SHELL_FONT_CJK)
};

struct Rgba {
  std::uint8_t r, g, b, a = 255;
};

// The colours the window paints (the tests find the bar and the buttons by them).
namespace palette {
inline constexpr Rgba kBackground{17, 21, 33};
inline constexpr Rgba kText{236, 239, 245};
inline constexpr Rgba kQuietText{150, 160, 182};
inline constexpr Rgba kTrack{36, 42, 62};
inline constexpr Rgba kTrackEdge{92, 104, 140};
inline constexpr Rgba kFill{240, 178, 52};
inline constexpr Rgba kShade{0, 0, 0, 160};
inline constexpr Rgba kBoxFace{42, 49, 74};
inline constexpr Rgba kBoxEdge{118, 130, 176};
inline constexpr Rgba kOkFace{226, 164, 44};
inline constexpr Rgba kOkText{33, 22, 0};
inline constexpr Rgba kCancelFace{78, 88, 120};
inline constexpr Rgba kFocusEdge{255, 255, 255};
}  // namespace palette

// A rectangle in window pixels.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Where the last frame put what a player sees and clicks.
struct WindowLayout {
  std::optional<Box> bar;      // the progress bar's inner track
  int barFilled = 0;           // pixels of the track drawn filled
  std::optional<Box> dialog;   // the tip dialog's box
  std::vector<std::pair<engine::Button*, Box>> buttons;  // the dialog's shown buttons, OK first
  std::vector<Box> sprites;    // each drawn scene sprite, in hierarchy order
};

class WindowPresenter final : public engine::Presenter {
 public:
  // Opens the window; throws WindowError when none can be opened.
  explicit WindowPresenter(const WindowOptions& options = {});
  ~WindowPresenter() override;
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Handles the events that arrived (pressing buttons), then draws the frame.
  void Present(engine::Engine& engine) override;
  // Closes the window; later frames draw nothing. A second call does nothing.
  void Close() override;
  // Writes the last drawn frame to `stem` + ".png"; returns that file, or empty when it cannot.
  std::filesystem::path WriteSnapshot(const std::filesystem::path& stem) override;

  // The layout of the last drawn frame.
  const WindowLayout& Layout() const { return _layout; }
  // The window's drawable size in pixels.
  int Width() const;
  int Height() const;
  // Resizes the window, as a person dragging its corner does; the next frame lays out afresh.
  void Resize(int width, int height);
  // SDL's id of the window (for events sent to it).
  unsigned WindowId() const;

 private:
  class Frame;
  void HandleEvents(engine::Engine& engine);
  SDL_Texture* TextureOf(const engine::Sprite& sprite);

  SDL_Window* _window = nullptr;
  SDL_Renderer* _renderer = nullptr;
  SDL_Texture* _canvas = nullptr;
  int _canvasWidth = 0;
  int _canvasHeight = 0;
  std::unique_ptr<WindowText> _text;
  screens::DialogFocus _focus;
  WindowLayout _layout;
  engine::Button* _pressed = nullptr;  // the button under a left button held down
  float _shownFill = 0;                // the bar's drawn fraction, easing toward the slider's
  bool _closed = false;
  // A sprite's own pixels in a texture of their own: filtering then never reaches into the
  // neighbours of the sprite on its atlas.
  struct SpriteTexture {
    std::weak_ptr<const engine::Texture> source;
    SDL_Texture* texture = nullptr;
  };
  using SpriteKey = std::tuple<const engine::Texture*, int, int, int, int>;  // texture and pixel rectangle
  std::map<SpriteKey, SpriteTexture> _sprites;
};

}  // namespace window
