#include "shell/launch/ShellTypes.h"

#include "platform/engine/TypeRegistry.h"
#include "shell/i18n/I18NExtensions.h"
#include "shell/devtools/SceneTools.h"
#include "shell/common/EventDispatcher.h"
#include "shell/launch/GameStart.h"
#include "shell/net/NetWork.h"
#include "shell/patch/DllLoadMgr.h"
#include "shell/resources/ResourceManager.h"
#include "shell/sdk/TalvoSDKManager.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "shell/ui/StartTest.h"

void RegisterShellTypes(engine::TypeRegistry& types) {
  types.Register<EventDispatcher>("EventDispatcher");
  RegisterTipDialogTypes(types);
  RegisterDeveloperPanelTypes(types);
  RegisterDevToolTypes(types);
  TalvoSDKManager::Register(types);
  RegisterI18NTypes(types);
  RegisterLoadingScreenTypes(types);
  RegisterResourceTypes(types);
  NetWork::Register(types);
  GameStart::Register(types);
  LoadDown::Register(types);
}
