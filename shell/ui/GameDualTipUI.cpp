#include "shell/ui/GameDualTipUI.h"

#include "platform/core/Callable.h"
#include "platform/engine/Entity.h"
#include "platform/engine/TypeRegistry.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameTools.h"
#include "shell/common/HostOptions.h"

namespace {

void SetShown(const engine::Ref<engine::Button>& button, bool shown) {
  if (button) button->entity().SetActive(shown);
}

// Looks at the whole parent chain: a button under a hidden object does not count, even if its own
// flag is on.
bool IsShown(const engine::Ref<engine::Button>& button) { return button && button->entity().activeInHierarchy(); }

// Cancel quits in all four states. For the first three OK quits as well; only for DownLoadTip do
// the two buttons differ.
bool ShowsCancel(LoadTipState state) {
  return state == LoadTipState::NeedMemery || state == LoadTipState::StopServer ||
         state == LoadTipState::SdkVersion || state == LoadTipState::DownLoadTip;
}

}  // namespace

void GameDualTipUI::OnStart() { ConnectButtons(); }

void GameDualTipUI::ConnectButtons() {
  // OnStart and Instantiate both come here, in either order. Without the flag each handler would
  // be added twice, and one press of OK would dispatch its event twice.
  if (_connected) return;
  _connected = true;
  if (blankButton) blankButton->onClick.AddListener(core::Bind(this, &GameDualTipUI::OnClickBlank));
  if (closeButton) closeButton->onClick.AddListener(core::Bind(this, &GameDualTipUI::OnClickClose));
  if (confirmButton) confirmButton->onClick.AddListener(core::Bind(this, &GameDualTipUI::OnClickConfirm));
  if (cancelButton) cancelButton->onClick.AddListener(core::Bind(this, &GameDualTipUI::OnClickCancel));
}

void GameDualTipUI::Instantiate(const std::optional<std::string>& newTitle,
                                const std::optional<std::string>& newDetails, LoadTipState state) {
  ConnectButtons();
  entity().SetActive(true);
  SetShown(confirmButton, false);
  SetShown(cancelButton, false);
  SetShown(closeButton, false);
  loadState = state;
  if (newTitle && title) title->text = *newTitle;
  if (newDetails && details) details->text = *newDetails;
  if (core::EnumNumber(state) <= 12) {
    SetShown(confirmButton, true);
    SetShown(cancelButton, ShowsCancel(state));
  }
  if (const auto& shown = CurrentHostOptions().tipShown) shown(*this);
}

std::vector<std::string> GameDualTipUI::ShownButtons() const {
  std::vector<std::string> shown;
  if (IsShown(confirmButton)) shown.push_back("ok");
  if (IsShown(cancelButton)) shown.push_back("cancel");
  return shown;
}

void GameDualTipUI::OnClickConfirm() {
  switch (loadState) {
    case LoadTipState::ConnectionTimeout:
    case LoadTipState::InitFail:
    case LoadTipState::LoginTimeout:
    case LoadTipState::RsaTimeout:
    case LoadTipState::DesTimeout:
    case LoadTipState::NeedMemery:
    case LoadTipState::StopServer:
    case LoadTipState::SdkVersion:
    case LoadTipState::IPhoneDeviceTooLow:
      GameTools::ExitGame();
      break;
    case LoadTipState::CheckUpdateError:
      // Closed before the dispatch: if a listener shows a new tip during it, closing afterwards
      // would hide that tip.
      Close();
      EventMgr::Event().dispatchEvent(EventMId::ResetCheckUpdate);
      break;
    case LoadTipState::DownLoadError:
      Close();
      EventMgr::Event().dispatchEvent(EventMId::ResetStartDownAB);
      break;
    case LoadTipState::DownLoadTip:
      Close();
      EventMgr::Event().dispatchEvent(EventMId::DownLoadAssetByConfim);
      break;
    // The tip stays open here, so OK can be pressed again and dispatches the event again.
    case LoadTipState::NeedUpdate:
      EventMgr::Event().dispatchEvent(EventMId::ToStoreUpdate);
      break;
  }
}

void GameDualTipUI::OnClickCancel() { GameTools::ExitGame(); }

void GameDualTipUI::Close() { entity().SetActive(false); }

void ToggleExtend::OnCreate() { onValueChanged.AddListener(core::Bind(this, &ToggleExtend::OnValueChanged)); }

void ToggleExtend::OnValueChanged(bool on) {
  engine::Entity* label = _label.get();
  if (!label) return;
  const engine::Color color = on ? _selectedLabelColor : _normalLabelColor;
  // Colours the label's whole subtree, alpha included. OnCreate only subscribes, so it applies
  // neither colour by itself.
  for (engine::Text* text : label->GetComponentsInChildren<engine::Text>()) text->color = color;
  for (engine::Image* image : label->GetComponentsInChildren<engine::Image>()) image->color = color;
}

void RegisterTipDialogTypes(engine::TypeRegistry& types) {
  types.Register<GameDualTipUI>("GameDualTipUI")
      .Field("title", &GameDualTipUI::title)
      .Field("details", &GameDualTipUI::details)
      .Field("blankButton", &GameDualTipUI::blankButton)
      .Field("closeButton", &GameDualTipUI::closeButton)
      .Field("confirmButton", &GameDualTipUI::confirmButton)
      .Field("cancelButton", &GameDualTipUI::cancelButton);
  types.Register<ToggleExtend>("ToggleExtend")
      .Inherit<engine::Toggle>()
      .Field("_label", &ToggleExtend::_label)
      .Field("_normalLabelColor", &ToggleExtend::_normalLabelColor)
      .Field("_selectedLabelColor", &ToggleExtend::_selectedLabelColor);
}
