// GameTools.CheckTotalMemery: the device check on request of the game code.
#include "platform/engine/Engine.h"
#include "shell/common/GameTools.h"
#include "shell/sdk/TalvoMSDK.h"

void GameTools::CheckTotalMemery() const {
  if (engine::Engine::Instance().Application().platform == "Android") TalvoMSDK::GetTotalMemery();
}
