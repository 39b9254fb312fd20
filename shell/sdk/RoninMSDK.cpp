/*
 * Keeps the contract table and wallet addresses current, and forwards platform calls to the SDK's
 * Java class. A configuration's wallet record flows into ApplyWalletInfo, which fills this class's
 * static fields and part of the shared GameConfig. The platform calls start with
 * EnsurePlatformObject, which runs init while jo is empty. The fallbacks are read from GameConfig
 * or the engine at the moment of the call, so they follow later changes there.
 */
#include "shell/sdk/RoninMSDK.h"

#include "platform/engine/Engine.h"
#include "shell/common/GameConfig.h"
#include "shell/common/ServerRecords.h"
#include "shell/sdk/PlatformObject.h"

void RoninMSDK::ApplyWalletInfo(const std::optional<WalletInfo>& walletInfo) {
  if (!walletInfo) return;
  const WalletInfo& info = *walletInfo;
  // Filled privately before it is published, so SlgContrackAddress never points to a half-built
  // table.
  auto table = std::make_shared<ContractTable>();
  // The order of these Set calls is the table's iteration order. An absent field still gets its
  // key, with an empty value, so the key set is the same for every record.
  table->Set("BEX", info.bexTokenContract.value_or(""));
  table->Set("ZUL", info.zulTokenContract.value_or(""));
  table->Set("oracle", info.oracleContract.value_or(""));
  table->Set("zulCounter", info.zulCounterContract.value_or(""));
  table->Set("bexCounter", info.bexCounterContract.value_or(""));
  table->Set("Hero", info.heroContract.value_or(""));
  table->Set("Land", info.landContract.value_or(""));
  table->Set("MysteryBox", info.mysteryBoxContract.value_or(""));
  table->Set("MysteryBoxWrap", info.mysteryBoxWrapContract.value_or(""));
  SlgContrackAddress = std::move(table);  // swapped whole; the old table stays as it was
  FindUrlBefore = info.walletQueryUrl.value_or("");
  GameConfig& config = GameConfig::self();
  config.RoninConnectUrl = info.roninConnectUrl.value_or("");
  config.RoninConnectPort = info.roninConnectPort;
}

// Stores whatever comes back, null included, which is why the guards call it only while jo is
// empty. If the lookup throws, the assignment does not happen.
void RoninMSDK::init() { jo = ObtainPlatformObject(JAVA_CLASS); }

void RoninMSDK::GetTotalMemery() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GetTotalMemery");
}

float RoninMSDK::GetAvaMemory() {
  // A 0 here means that no platform object was obtained, not that the device reported no free
  // memory.
  if (!EnsurePlatformObject(jo, &init)) return 0;
  return jo.CallFloat("GetAvaMemory");
}

std::string RoninMSDK::GetConfigurationUrl() {
  if (!EnsurePlatformObject(jo, &init)) return GameConfig::self().url;
  return jo.CallString("GetConfigurationUrl");
}

std::string RoninMSDK::GetLogUrl() {
  if (!EnsurePlatformObject(jo, &init)) return GameConfig::self().logServer;
  return jo.CallString("GetLogUrl");
}

void RoninMSDK::GetWifiName() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GetWifiName");
}

void RoninMSDK::GoStore() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GoStore");
}

std::string RoninMSDK::GetUUID() {
  if (!EnsurePlatformObject(jo, &init)) return engine::Engine::Instance().GetDevice().deviceId;
  return jo.CallString("GetUUID");
}
