/*
 * Answers what is on show by walking the loaded scenes at each call, and applies a player's
 * commands to what it finds. No widget pointer is kept between calls; DialogFocus remembers only
 * an index and the key of the tip that index belongs to. Each of its operations therefore calls
 * Follow first, which drops the index when the tip has changed. Presses go through Button::Click,
 * so the effects are those of the dialog's own handlers.
 */
#include "shell/ui/ScreenReading.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/Enum.h"
#include "shell/common/GameTools.h"
#include "shell/i18n/I18NModule.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"

namespace screens {
namespace {

constexpr std::int32_t kQuitHintText = 70000230;

void CollectWidgets(const engine::Entity& entity, std::vector<const engine::Component*>& found) {
  // Returning here skips the children too, so an inactive entity hides its whole subtree.
  if (!entity.activeSelf()) return;
  // The launcher's screens draw their own widgets.
  if (entity.GetComponent<GameLoading>() || entity.GetComponent<GameDualTipUI>()) return;
  for (const auto& component : entity.components()) {
    if (!component->IsLive() || !component->enabled) continue;
    // DrawSceneWidgets casts whatever is not a Text to Image without a check, so another kind must
    // not be added here alone.
    if (dynamic_cast<const engine::Text*>(component.get()) || dynamic_cast<const engine::Image*>(component.get()))
      found.push_back(component.get());
  }
  for (const auto& child : entity.children()) CollectWidgets(*child, found);
}

}  // namespace

// [SECTION] Reading

std::vector<engine::Button*> DialogButtons(const GameDualTipUI& dialog) {
  std::vector<engine::Button*> buttons;
  // This order defines what a focus index means. Hidden buttons leave no gap: with only cancel on
  // show, cancel is index 0.
  for (const auto* ref : {&dialog.confirmButton, &dialog.cancelButton})
    if (engine::Button* b = Shown(*ref)) buttons.push_back(b);
  return buttons;
}

std::string ButtonLabel(const GameDualTipUI& dialog, const engine::Button& button) {
  std::string label = button.Label();
  if (!label.empty()) return label;
  return &button == dialog.cancelButton.get() ? "Cancel" : "OK";
}

std::string StatusStem(const GameLoading& loading, const std::string& line) {
  // rfind with position 0 tests for a prefix: "Loading..." with `tipstext` "Loading" gives
  // "Loading". When `tipstext` is empty but the widget still has its last text, the whole line is
  // returned.
  const bool dotted = !loading.tipstext.empty() && line.rfind(loading.tipstext, 0) == 0;
  return dotted ? loading.tipstext : line;
}

std::vector<const engine::Component*> SceneWidgets(const engine::Engine& engine) {
  std::vector<const engine::Component*> widgets;
  for (const auto& scene : engine.Scenes())
    for (const auto& root : scene->roots()) CollectWidgets(*root, widgets);
  return widgets;
}

std::string DialogKey(const engine::Engine& engine) {
  const GameDualTipUI* dialog = FindActive<GameDualTipUI>(engine);
  if (!dialog) return {};
  // State and texts are part of the key because one dialog object serves successive tips. The same
  // tip shown again gives the same key and leaves the focus where it was. With a dialog open the
  // key is never empty, so it differs from the one for no dialog.
  return std::to_string(reinterpret_cast<std::uintptr_t>(dialog)) + "|" +
         std::to_string(core::EnumNumber(dialog->loadState)) + "|" + (dialog->title ? dialog->title->text : "") + "|" +
         (dialog->details ? dialog->details->text : "");
}

std::string QuitHint() {
  return I18NFramework::I18NModule::Str2(std::to_string(kQuitHintText), "Q: quit");
}

// [SECTION] Acting

void DialogFocus::Follow(const engine::Engine& engine) {
  const std::string key = DialogKey(engine);
  if (key == _dialogKey) return;
  _dialogKey = key;
  _focus = 0;  // a new tip starts on OK
}

void DialogFocus::Apply(engine::Engine& engine, ScreenCommand command) {
  // Done before the command, so that Enter on a tip that has just appeared presses its first
  // button and not the position left from the previous tip.
  Follow(engine);
  GameDualTipUI* dialog = FindActive<GameDualTipUI>(engine);
  if (command == ScreenCommand::Quit || (command == ScreenCommand::Escape && !dialog)) {
    GameTools::ExitGame();
    return;
  }
  if (!dialog) return;  // the other commands act on the dialog only
  const std::vector<engine::Button*> buttons = DialogButtons(*dialog);
  const int count = static_cast<int>(buttons.size());
  // The buttons can change while the key stays the same: focus 1 becomes 0 when only one button is
  // left.
  if (count > 0) _focus = std::clamp(_focus, 0, count - 1);
  switch (command) {
    case ScreenCommand::PressFocused:
      if (count > 0) buttons[static_cast<std::size_t>(_focus)]->Click();
      break;
    case ScreenCommand::FocusNext:
    case ScreenCommand::FocusPrevious:
      // Adding `count` keeps the left side of % from going negative: from 0 back with two buttons,
      // (0 - 1 + 2) % 2 = 1.
      if (count > 0) _focus = (_focus + (command == ScreenCommand::FocusNext ? 1 : -1) + count) % count;
      break;
    case ScreenCommand::Escape:
      if (dialog->cancelButton) dialog->cancelButton->Click();  // does nothing when cancel is not shown
      break;
    case ScreenCommand::Quit:
      break;
  }
  Follow(engine);  // a press may have replaced or closed the tip
}

void DialogFocus::FocusOn(const engine::Engine& engine, const engine::Button* button) {
  // Must precede the assignment below; otherwise the next Follow could see a new tip and reset the
  // focus just set.
  Follow(engine);
  const GameDualTipUI* dialog = FindActive<GameDualTipUI>(engine);
  if (!dialog || !button) return;
  const std::vector<engine::Button*> buttons = DialogButtons(*dialog);
  const auto it = std::find(buttons.begin(), buttons.end(), button);
  // A button that is hidden or not the dialog's is not found, and the focus stays.
  if (it != buttons.end()) _focus = static_cast<int>(it - buttons.begin());
}

}  // namespace screens
