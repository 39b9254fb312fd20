// GameDualTipUI: the launcher's one modal message box (title, message, OK and cancel), and
// ToggleExtend, a toggle that colours its label.
//
// Every failure and every question of the start-up is shown here; the kind of tip (LoadTipState)
// decides which buttons appear and what OK does. There is one dialog: a new tip replaces the one
// on show. Its buttons are pressed like any widget (Button::Click), so a person, a scripted answer
// and a test take the same path. Every tip shown is told to the host's HostOptions::tipShown.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Graphics.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Widgets.h"
#include "shell/common/LoadTipState.h"

namespace engine {
class TypeRegistry;
}

class GameDualTipUI : public engine::Component {
 public:
  engine::Ref<engine::Text> title;
  engine::Ref<engine::Text> details;
  engine::Ref<engine::Button> blankButton;
  engine::Ref<engine::Button> closeButton;
  engine::Ref<engine::Button> confirmButton;
  engine::Ref<engine::Button> cancelButton;
  LoadTipState loadState = LoadTipState::ConnectionTimeout;

  // Connects the four buttons (first frame).
  void OnStart() override;

  // Shows the dialog: OK always (for the known states), cancel only for NeedMemery, StopServer,
  // SdkVersion and DownLoadTip. A missing title or message keeps the text the widget had.
  void Instantiate(const std::optional<std::string>& title, const std::optional<std::string>& details,
                   LoadTipState state);
  // The OK action of the tip on show.
  void OnClickConfirm();
  // Quits the application.
  void OnClickCancel();
  // Nothing.
  void OnClickClose() {}
  void OnClickBlank() {}
  // Hides the dialog.
  void Close();

  // The labels of the buttons on show ("ok", "cancel"), in that order.
  std::vector<std::string> ShownButtons() const;

 private:
  // Connects the buttons once; also from Instantiate, so a dialog shown and pressed before its
  // first frame still answers.
  void ConnectButtons();
  bool _connected = false;
};

class ToggleExtend : public engine::Toggle {
 public:
  engine::Ref<engine::Entity> _label;
  engine::Color _normalLabelColor{0.5f, 0.5f, 0.5f, 1};
  engine::Color _selectedLabelColor{1, 1, 1, 1};

  // Listens to its own value changes.
  void OnCreate() override;

 private:
  void OnValueChanged(bool on);
};

// Registers GameDualTipUI and ToggleExtend with their scene fields.
void RegisterTipDialogTypes(engine::TypeRegistry& types);
