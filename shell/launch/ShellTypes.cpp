/*
 * Passes the one registry it is given to nine registration functions, one per shell folder, in a
 * fixed order. It keeps no state, and component types in a further folder need their own call
 * here.
 */
#include "shell/launch/ShellTypes.h"

#include "shell/common/EventDispatcher.h"
#include "shell/devtools/SceneTools.h"
#include "shell/i18n/I18NExtensions.h"
#include "shell/launch/GameStart.h"
#include "shell/net/NetWork.h"
#include "shell/patch/DllLoadMgr.h"
#include "shell/resources/ResourceManager.h"
#include "shell/sdk/TalvoSDKManager.h"
#include "shell/ui/UiTypes.h"

void RegisterShellTypes(engine::TypeRegistry& types) {
  RegisterCommonTypes(types);
  RegisterUiTypes(types);
  RegisterDevtoolsTypes(types);
  RegisterSdkTypes(types);
  RegisterI18NTypes(types);
  RegisterResourcesTypes(types);
  RegisterNetTypes(types);
  RegisterLaunchTypes(types);
  RegisterPatchTypes(types);
}
