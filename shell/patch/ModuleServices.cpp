/*
 * Gives a game-logic module untyped pointers to the shell's services, chosen by exact,
 * case-sensitive name and looked up afresh on each call.
 */
#include "shell/patch/ModuleServices.h"

#include <string_view>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Package.h"
#include "platform/engine/Engine.h"
#include "platform/java/Bridge.h"
#include "platform/wallet/Wallet.h"
#include "platform/web/Client.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/resources/ResourceManager.h"

// The void* carries no type, so the caller must cast to exactly the type listed for the name; a
// cast to a base or derived class would skip any pointer adjustment.
void* ModuleService(const char* name) {
  if (!name) return nullptr;
  const std::string_view wanted(name);
  if (wanted == "engine") return engine::Engine::Current();
  if (wanted == "web") return web::Client::Current();
  // The raw pointer does not keep the package alive; it is valid only while something else holds
  // the package.
  if (wanted == "assets") return assets::AssetSystem::DefaultPackage().get();
  if (wanted == "wallet") return &wallet::Wallet::Instance();
  if (wanted == "java") return &java::CurrentBridge();
  if (wanted == "events") return &EventMgr::Event();
  if (wanted == "config") return &GameConfig::self();
  if (wanted == "resources") return ResourceManager::Instance();
  return nullptr;
}
