/*
 * Fills the launcher's shared state from the deployment settings and the stored gift code, and
 * holds the operations that touch several fields or the preferences. The server's configuration
 * and the login flow later overwrite these fields in place.
 */
#include "shell/common/GameConfig.h"

#include "platform/engine/Engine.h"
#include "shell/common/DeploymentSettings.h"

const std::string& GameConfig::key() { return DeploymentSettings::Current().key; }

const std::string& GameConfig::iv() { return DeploymentSettings::Current().iv; }

GameConfig::GameConfig() {
  // Every field has its default by now (member initialisers run in declaration order); the
  // deployment values come next, then the stored gift code, then the built-in token.
  const DeploymentSettings& settings = DeploymentSettings::Current();
  userKey = settings.userKey;
  getUrl = settings.getUrl;
  url = settings.url;
  loginJsonUrl = settings.loginJsonUrl;
  logServer = settings.logServer;
  NetIP = settings.NetIP;
  CustomRemoteUrl = settings.CustomRemoteUrl;
  CustomRemoteUrlIOS = settings.CustomRemoteUrlIOS;
  CdKey = engine::Engine::Instance().Preferences().GetString(PrefKeys::GameCdKey, "");
  // The token that SetToken stored is not read back here, so a new object starts with the
  // deployment token.
  Token = settings.Token;
}

bool GameConfig::IsIosReview() const {
  return IsAuditServer && engine::Engine::Instance().Application().platform == "IPhonePlayer";
}

void GameConfig::SetToken(const std::string& sToken, const std::string& sTokenKey) {
  Token = sToken;
  TokenKey = sTokenKey;
  engine::Prefs& prefs = engine::Engine::Instance().Preferences();
  prefs.SetString(PrefKeys::LoginToken, sToken);
  prefs.SetString(PrefKeys::LoginTokenKey, sTokenKey);
}

void GameConfig::SetNetPort(const std::string& ip, std::int32_t netPort) {
  NetIP = ip;
  NetPort = netPort;
}

LoginState GameConfig::getSDKLogin() const {
  // LoginUseAccount starts true, so loginState has no effect on this answer until that flag is
  // cleared while LoginUseSDK stays set.
  if (!LoginUseSDK || LoginUseAccount) return LoginState::Success;
  return loginState;
}
