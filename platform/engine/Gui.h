// engine::Gui: the immediate-mode pass (OnGui) and its labels.
//
// During the GUI pass of a frame, components call Label() to draw a text in a screen rectangle;
// the presenter draws this frame's labels afterwards. The list starts empty in every GUI pass.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Graphics.h"

namespace engine {

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct GuiStyle {
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  RectOffset border;
};

struct GuiLabel {
  Rect rect;
  std::string text;
  GuiStyle style;
};

// The size of the screen the presenter draws on, in pixels (or cells for a text screen).
struct ScreenSize {
  int width = 1280;
  int height = 720;
};

class Gui {
 public:
  // Draws a label in this frame's GUI pass.
  void Label(Rect rect, std::string text, const GuiStyle& style = {}) {
    _labels.push_back({rect, std::move(text), style});
  }
  // The labels drawn in the last GUI pass.
  const std::vector<GuiLabel>& Labels() const { return _labels; }
  // Called by the engine at the start of the GUI pass.
  void BeginPass() { _labels.clear(); }

  ScreenSize screen;

 private:
  std::vector<GuiLabel> _labels;
};

}  // namespace engine
