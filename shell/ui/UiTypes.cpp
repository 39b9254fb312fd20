/*
 * Passes one type registry to three registration calls, one for each component group.
 */
#include "shell/ui/UiTypes.h"

#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/GameLoading.h"
#include "shell/ui/StartTest.h"

void RegisterUiTypes(engine::TypeRegistry& types) {
  RegisterTipDialogTypes(types);
  RegisterDeveloperPanelTypes(types);
  RegisterLoadingScreenTypes(types);
}
