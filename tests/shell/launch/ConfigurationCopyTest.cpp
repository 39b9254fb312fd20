// What the launch component copies from the configuration answers into the launcher state: the
// configuration address and audit flag, the versions (a later entry of a type wins), the content
// address, the endpoints, the first game server's address and port, the client key; and that a
// configuration it cannot use changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/engine/Engine.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/launch/GameStart.h"

namespace {

// The launch component of a first scene, kept inactive so that only the handlers called here
// run. The installed application is older than every version the answers require, so the
// device and version check that follows a good configuration stops at the store tip.
class LaunchHandlers {
 public:
  LaunchHandlers()
      : _engine([] {
          engine::EngineOptions options;
          options.clock = std::make_shared<engine::ManualClock>();
          options.app.version = "0.0.1";
          return options;
        }()) {
    engine::Entity& entity = _engine.CreateEntity("GameStart");
    entity.SetActive(false);
    start = &entity.AddComponent<GameStart>();
    GameConfig& config = GameConfig::self();
    config.ApkVersionNum = "9.0.0";
    config.AdsVersionNum = "0.0.1";
    config.CustomRemoteUrl = "before/";
    config.NetIP = "192.0.2.1";
    config.NetPort = 8084;
    config.loginUrl = config.logServer = config.rsaKeyUrl = config.desKeyUrl = config.switchUrl = "before";
    config.ClientSignKey = "key-before";
    config.url = "before";
    config.IsAuditServer = false;
    EventMgr::SetDispatchObserver([this](std::int32_t, std::string_view name, const core::Value&) {
      if (name == "OnOpenGameDualTipUI") ++tips;
    });
  }
  ~LaunchHandlers() { EventMgr::SetDispatchObserver({}); }

  void Configuration(const std::string& data) {
    CEvent event(0, "CallBackConfiguration", core::Value(R"({"state":0,"data":)" + data + "}"), nullptr);
    start->CallBackConfiguration(event);
  }
  void ConfigurationUrl(const std::string& data) {
    CEvent event(0, "CallBackGetConfigurationUrl", core::Value(R"({"state":0,"data":)" + data + "}"), nullptr);
    start->CallBackGetConfigurationUrl(event);
  }

  // The launcher state that the answers write, by field name.
  static std::map<std::string, std::string> State() {
    const GameConfig& c = GameConfig::self();
    return {{"ApkVersionNum", c.ApkVersionNum},   {"AdsVersionNum", c.AdsVersionNum},
            {"CustomRemoteUrl", c.CustomRemoteUrl}, {"NetIP", c.NetIP},
            {"NetPort", std::to_string(c.NetPort)}, {"loginUrl", c.loginUrl},
            {"logServer", c.logServer},             {"rsaKeyUrl", c.rsaKeyUrl},
            {"desKeyUrl", c.desKeyUrl},             {"switchUrl", c.switchUrl},
            {"ClientSignKey", c.ClientSignKey.value_or("(none)")},
            {"NeedMemery", std::to_string(c.NeedMemery)}, {"url", c.url},
            {"IsAuditServer", c.IsAuditServer ? "true" : "false"}};
  }

 private:
  engine::Engine _engine;

 public:
  GameStart* start = nullptr;
  int tips = 0;
};

const std::string kLimits = R"("clientServerInfo":{"needMemery":4096})";

// What a good answer changes: `changed`, the limit of kLimits, and every endpoint it leaves out
// copied as an empty text.
std::map<std::string, std::string> Good(std::map<std::string, std::string> changed) {
  for (const char* endpoint : {"loginUrl", "logServer", "rsaKeyUrl", "desKeyUrl", "switchUrl"})
    changed.emplace(endpoint, "");
  changed.emplace("NeedMemery", "4096");
  return changed;
}

TEST(ConfigurationCopy, the_answers_fill_the_launcher_state_by_their_rules) {
  struct Case {
    const char* what;
    std::string configuration;                       // data of the configuration answer
    std::map<std::string, std::string> changed;      // fields that differ from before afterwards
  };
  const Case cases[] = {
      {"a later entry of a type wins; other types are ignored",
       R"({"versionInfos":[{"versionType":0,"versionNumber":"2.0.0"},
                          {"versionType":1,"versionNumber":"1.0.1","customRemoteUrl":"http://a/"},
                          {"versionType":0,"versionNumber":"3.0.0"},
                          {"versionType":7,"versionNumber":"8.8.8","customRemoteUrl":"http://x/"},
                          {"versionType":1,"versionNumber":"1.0.2","customRemoteUrl":"http://b/"}],)" + kLimits + "}",
       Good({{"ApkVersionNum", "3.0.0"}, {"AdsVersionNum", "1.0.2"}, {"CustomRemoteUrl", "http://b/Android/1.0.2/"}})},
      {"the first server in the answer's order gives address and port",
       R"({"serverInfosMap":{"7":{"ip":"127.0.0.7","port":"9007"},"1":{"ip":"127.0.0.1","port":"9001"}},)" + kLimits +
           "}",
       Good({{"NetIP", "127.0.0.7"}, {"NetPort", "9007"}})},
      {"endpoints and the client key",
       R"({"loginUrl":"L","logUrl":"G","rsaKeyUrl":"R","desKeyUrl":"D","userIdBySdk":"S","clientKey":"K",)" + kLimits +
           "}",
       Good({{"loginUrl", "L"}, {"logServer", "G"}, {"rsaKeyUrl", "R"}, {"desKeyUrl", "D"}, {"switchUrl", "S"},
             {"ClientSignKey", "K"}})},
      {"no versions, servers or client key: the versions, address, port and key are kept", "{" + kLimits + "}", Good({})},
      {"a first server whose port is not a number: nothing changes",
       R"({"versionInfos":[{"versionType":0,"versionNumber":"5.0.0"}],"loginUrl":"L",
           "serverInfosMap":{"1":{"ip":"127.0.0.1","port":"80x"}},)" + kLimits + "}",
       {}},
      {"no clientServerInfo: nothing changes", R"({"versionInfos":[{"versionType":0,"versionNumber":"5.0.0"}]})", {}},
      // The content entry that counts must name a content base that can be requested: without
      // one the content folder would be "Android/<version>/", which no request can reach.
      {"a content entry whose customRemoteUrl is null: nothing changes",
       R"({"versionInfos":[{"versionType":1,"versionNumber":"2.0.0","customRemoteUrl":null}],)" + kLimits + "}", {}},
      {"a content entry without a customRemoteUrl: nothing changes",
       R"({"versionInfos":[{"versionType":1,"versionNumber":"2.0.0"}],)" + kLimits + "}", {}},
      {"a content entry whose customRemoteUrl is empty: nothing changes",
       R"({"versionInfos":[{"versionType":1,"versionNumber":"2.0.0","customRemoteUrl":""}],)" + kLimits + "}", {}},
      {"a content entry whose customRemoteUrl has no scheme: nothing changes",
       R"({"versionInfos":[{"versionType":1,"versionNumber":"2.0.0","customRemoteUrl":"cdn.example/"}],)" + kLimits +
           "}",
       {}},
      {"only the last content entry counts",
       R"({"versionInfos":[{"versionType":1,"versionNumber":"2.0.0"},
                          {"versionType":1,"versionNumber":"2.0.1","customRemoteUrl":"http://c/"}],)" + kLimits + "}",
       Good({{"AdsVersionNum", "2.0.1"}, {"CustomRemoteUrl", "http://c/Android/2.0.1/"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchHandlers launch;
    std::map<std::string, std::string> expected = LaunchHandlers::State();
    for (const auto& [field, value] : c.changed) expected[field] = value;
    launch.Configuration(c.configuration);
    EXPECT_EQ(LaunchHandlers::State(), expected);
    EXPECT_EQ(launch.tips, 1);  // the store tip of the version check, or the unreadable-answer tip
  }
}

TEST(ConfigurationCopy, the_configuration_url_answer_sets_the_address_and_the_audit_flag) {
  const std::pair<const char*, const char*> cases[] = {{"true", "true"}, {"false", "false"}, {"null", "false"}};
  for (const auto& [audit, stored] : cases) {
    SCOPED_TRACE(audit);
    LaunchHandlers launch;
    GameConfig::self().IsAuditServer = true;  // a null flag reads as false, not as "keep"
    launch.ConfigurationUrl(std::string(R"({"addr":"http://127.0.0.1:1/cfg","auditServer":)") + audit + "}");
    EXPECT_EQ(GameConfig::self().url, "http://127.0.0.1:1/cfg");
    EXPECT_EQ(LaunchHandlers::State().at("IsAuditServer"), stored);
  }
}

}  // namespace
