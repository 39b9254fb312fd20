// The engine's widgets: components that a presenter draws and a person (or a test) presses.
//
// Text, Button (click listeners), Slider (value in 0..1 by default), Image (colour, sprite),
// Toggle (on flag, value-changed listeners), InputField (text) and Dropdown (options, selected
// value). A presenter only reads them; input comes back as Button::Click() and friends, so tests
// press buttons exactly as a person does: a hidden or disabled button does nothing. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Graphics.h"
#include "platform/engine/Signal.h"

namespace engine {

class TypeRegistry;

class Text : public Component {
 public:
  std::string text;
  Color color;
  int fontSize = 14;
};

class Button : public Component {
 public:
  bool interactable = true;
  Signal<> onClick;

  // Presses the button: calls the click listeners when it is active, enabled and interactable.
  // Returns whether it did.
  bool Click();
  // The text of the first Text widget on the button or under it ("" when none).
  std::string Label() const;
};

class Slider : public Component {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  Signal<float> onValueChanged;

  // Sets the value, kept within [minValue, maxValue]; listeners hear of a change.
  void SetValue(float newValue);
  // The value as a fraction of the range (0..1).
  float NormalizedValue() const;
};

class Image : public Component {
 public:
  Color color;
  std::shared_ptr<const Sprite> sprite;
};

class Toggle : public Component {
 public:
  bool isOn = false;
  bool interactable = true;
  Signal<bool> onValueChanged;

  // Sets the flag; listeners hear of a change.
  void SetIsOn(bool on);
  // Flips the flag as a press does (when active, enabled and interactable). Returns whether it did.
  bool Click();
};

class InputField : public Component {
 public:
  std::string text;
  Signal<const std::string&> onValueChanged;

  void SetText(std::string newText);
};

class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  int value = 0;
  Signal<int> onValueChanged;

  void AddOptions(const std::vector<std::string>& more);
  void ClearOptions();
  // Selects an option; listeners hear of a change.
  void SetValue(int index);
  // The text of the selected option, or "" when there is none.
  std::string SelectedText() const;
};

// Registers the widgets under their class names ("Text", "Button", ...).
void RegisterWidgetTypes(TypeRegistry& registry);

}  // namespace engine
