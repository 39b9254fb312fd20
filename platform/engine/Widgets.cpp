/*
 * Holds the state changes behind widget input and registers the widgets' fields for scenes and
 * templates. Each value setter returns early when nothing changes, and otherwise stores the new
 * value before invoking its signal, so listeners that read the widget see the new state. Presses
 * check interactable and the active state first; the setters do not.
 */
#include "platform/engine/Widgets.h"

#include <algorithm>

#include "platform/engine/Entity.h"
#include "platform/engine/TypeRegistry.h"

namespace engine {

bool Button::Click() {
  if (!interactable || !IsActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

std::string Button::Label() const {
  // Inactive children are skipped, so a button whose only Text is hidden has an empty label.
  if (const Text* text = entity().GetComponentInChildren<Text>(/*includeInactive=*/false)) return text->text;
  return {};
}

void Slider::SetValue(float newValue) {
  // Ordering the two bounds first keeps std::clamp defined when they are reversed: with minValue
  // 10 and maxValue 0, 12 becomes 10.
  const float clamped = std::clamp(newValue, std::min(minValue, maxValue), std::max(minValue, maxValue));
  if (clamped == value) return;
  value = clamped;
  onValueChanged.Invoke(value);
}

float Slider::NormalizedValue() const {
  // An empty range gives 0 instead of dividing by zero; with a range of 2 to 6, a value of 3 gives
  // 0.25.
  return maxValue == minValue ? 0.0f : (value - minValue) / (maxValue - minValue);
}

void Toggle::SetIsOn(bool on) {
  if (on == isOn) return;
  isOn = on;
  onValueChanged.Invoke(isOn);
}

bool Toggle::Click() {
  if (!interactable || !IsActiveAndEnabled()) return false;
  SetIsOn(!isOn);
  return true;
}

void InputField::SetText(std::string newText) {
  if (newText == text) return;
  text = std::move(newText);
  onValueChanged.Invoke(text);
}

void Dropdown::AddOptions(const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
}

void Dropdown::ClearOptions() {
  options.clear();
  // Resets the selection directly, so listeners are not called.
  value = 0;
}

void Dropdown::SetValue(int index) {
  if (options.empty()) return;
  // With three options, 7 selects index 2 and -1 selects index 0. The early return above keeps the
  // upper bound from being -1.
  const int clamped = std::clamp(index, 0, static_cast<int>(options.size()) - 1);
  if (clamped == value) return;
  value = clamped;
  onValueChanged.Invoke(value);
}

std::string Dropdown::SelectedText() const {
  // `value` is a public field and can be loaded from a scene without SetValue(), so its range is
  // checked again here.
  if (value < 0 || static_cast<std::size_t>(value) >= options.size()) return {};
  return options[static_cast<std::size_t>(value)];
}

void RegisterWidgetTypes(TypeRegistry& registry) {
  registry.Register<Text>("Text").Field("text", &Text::text).Field("color", &Text::color).Field("fontSize", &Text::fontSize);
  registry.Register<Button>("Button").Field("interactable", &Button::interactable);
  registry.Register<Slider>("Slider")
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("value", &Slider::value);
  registry.Register<Image>("Image").Field("color", &Image::color);
  registry.Register<Toggle>("Toggle").Field("isOn", &Toggle::isOn).Field("interactable", &Toggle::interactable);
  registry.Register<InputField>("InputField").Field("text", &InputField::text);
  registry.Register<Dropdown>("Dropdown").Field("options", &Dropdown::options).Field("value", &Dropdown::value);
}

}  // namespace engine
