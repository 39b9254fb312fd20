#include "shell/launch/ShellTypes.h"

#include "platform/engine/TypeRegistry.h"
#include "shell/launch/EventDispatcher.h"
#include "shell/sdk/TalvoSDKManager.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/StartTest.h"

void RegisterShellTypes(engine::TypeRegistry& types) {
  types.Register<EventDispatcher>("EventDispatcher");
  RegisterTipDialogTypes(types);
  RegisterDeveloperPanelTypes(types);
  TalvoSDKManager::Register(types);
}
