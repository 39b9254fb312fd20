// ScreenReading: what the launcher's screens show and how a player's keys and clicks act on them,
// shared by every presenter (terminal and window), so both draw the same widgets and answer the
// same keys.
//
// Reading: the active loading screen and tip dialog, the dialog's shown buttons and their labels,
// the scenes' own Text and Image widgets (those that belong to no launcher screen) in hierarchy
// order, and the hint that says how to quit. Acting: ScreenCommand and DialogFocus, the dialog's
// keyboard focus, which moves between its shown buttons and presses them through Button::Click,
// exactly as a person's press or a scripted answer does.
//
// Main thread only (it reads and presses widgets).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Widgets.h"

class GameDualTipUI;
class GameLoading;

namespace screens {

// [SECTION] Reading

// The first active and enabled component of type T in the loaded scenes, or nullptr.
template <class T>
T* FindActive(const engine::Engine& engine) {
  for (const auto& scene : engine.Scenes())
    for (const auto& root : scene->roots())
      if (T* found = root->GetComponentInChildren<T>(); found && found->IsActiveAndEnabled()) return found;
  return nullptr;
}

// The widget when it is set, active and enabled; else nullptr.
template <class W>
W* Shown(const engine::Ref<W>& widget) {
  W* w = widget.get();
  return w && w->IsActiveAndEnabled() ? w : nullptr;
}

// The dialog's shown buttons in the order the focus visits them (OK, then cancel).
std::vector<engine::Button*> DialogButtons(const GameDualTipUI& dialog);
// The text a button shows: its own label, else "OK" or "Cancel".
std::string ButtonLabel(const GameDualTipUI& dialog, const engine::Button& button);
// The part of the status line to centre on: the text without its animated dots, so the line does
// not move as they come and go.
std::string StatusStem(const GameLoading& loading, const std::string& line);
// The active, enabled Text and Image widgets of the loaded scenes in hierarchy order (scenes in
// load order, each entity before its children, an entity's widgets in the order added), leaving
// out everything under the loading screen and the tip dialog, which draw themselves.
std::vector<const engine::Component*> SceneWidgets(const engine::Engine& engine);
// Identifies the tip on show ("" when none), so that a new tip starts with the focus on OK.
std::string DialogKey(const engine::Engine& engine);
// The hint at the bottom of every screen that says how to quit (a language-file text, English
// when the tables in use lack it).
std::string QuitHint();

// [SECTION] Acting

enum class ScreenCommand {
  PressFocused,   // Enter: presses the focused dialog button
  FocusNext,      // Tab, right and down arrows
  FocusPrevious,  // Shift-Tab, left and up arrows
  Escape,         // presses cancel when a dialog is open (nothing when cancel is hidden); quits otherwise
  Quit,           // q, or the window's close button: quits as the tip's quit does
};

// The dialog's keyboard focus: an index into DialogButtons(), back on OK for every new tip.
class DialogFocus {
 public:
  // Follows the tip on show: a different tip than at the last call puts the focus on OK.
  void Follow(const engine::Engine& engine);
  // Carries out a command on the screens of `engine`.
  void Apply(engine::Engine& engine, ScreenCommand command);
  // Puts the focus on `button` when it is one of the dialog's shown buttons (a mouse hover).
  void FocusOn(const engine::Engine& engine, const engine::Button* button);
  // The focused button's index into DialogButtons().
  int Index() const { return _focus; }

 private:
  int _focus = 0;
  std::string _dialogKey;
};

}  // namespace screens
