/*
 * Forwards the game's platform questions to the SDK's Java class. Calls that return a value go to
 * the held object, while requests without a result go to its class because they are static in
 * Java. The handle is separate from those of the other bridge classes, so each obtains its own.
 */
#include "shell/sdk/TalvoMSDK.h"

#include "shell/common/GameConfig.h"
#include "shell/sdk/PlatformObject.h"

// A null answer is stored too and leaves jo empty, so the next guarded call tries again.
void TalvoMSDK::init() { jo = ObtainPlatformObject(JAVA_CLASS); }

std::string TalvoMSDK::GetConfigurationUrl() {
  if (!EnsurePlatformObject(jo, &init)) return GameConfig::self().url;
  return jo.CallString("GetConfigurationUrl");
}

std::string TalvoMSDK::GetReqConfigurationUrl() {
  if (!EnsurePlatformObject(jo, &init)) return GameConfig::self().getUrl;
  return jo.CallString("GetReqConfigurationUrl");
}

std::string TalvoMSDK::GetLogUrl() {
  if (!EnsurePlatformObject(jo, &init)) return GameConfig::self().logServer;
  return jo.CallString("GetLogUrl");
}

float TalvoMSDK::GetAvaMemory() {
  if (!EnsurePlatformObject(jo, &init)) return 0;
  return jo.CallFloat("GetAvaMemory");
}

void TalvoMSDK::GetTotalMemery() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GetTotalMemery");
}

void TalvoMSDK::GetWifiName() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GetWifiName");
}

void TalvoMSDK::GoStore() {
  if (!EnsurePlatformObject(jo, &init)) return;
  jo.GetClass().CallStaticVoid("GoStore");
}
