// The configuration-URL, configuration and login-list services, read back with the launcher's
// own records.
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <string>

#include "RunningServices.h"
#include "platform/json/Record.h"
#include "shell/common/ServerRecords.h"

namespace {

using devservertest::RunningServices;
using devserver::Paths::Configuration;
using devserver::Paths::ConfigurationUrl;
using devserver::Paths::LoginList;

template <class T>
T GetRecord(const RunningServices& running, std::string_view path) {
  auto result = running.Client().Get(std::string(path).c_str());
  if (!result) throw std::runtime_error("no answer from " + std::string(path));
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  return ValueOf(json::Read<T>(result->body));
}

// With no scenario set, the addresses in the answers must equal the ones the running services
// report in Urls().
TEST(ConfigurationServices, default_answers_point_every_endpoint_at_the_services) {
  RunningServices running;
  const auto urls = running.services.Urls();

  const auto address = GetRecord<SververConfigurationUrl>(running, ConfigurationUrl);
  EXPECT_EQ(address.state, 0);
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(address.data.has_value());
  EXPECT_EQ(address.data->addr, urls.url);
  EXPECT_FALSE(address.data->auditServer);

  const auto answer = GetRecord<SververStateData>(running, Configuration);
  EXPECT_EQ(answer.state, 0);
  ASSERT_TRUE(answer.data.has_value());
  const SververState& config = *answer.data;
  // The order is fixed: type 0 first with the app version, then type 1 with the content version
  // and its download address.
  ASSERT_EQ(config.versionInfos.size(), 2u);
  EXPECT_EQ(config.versionInfos[0].versionType, 0);
  EXPECT_EQ(config.versionInfos[0].versionNumber, "1.0.0");
  EXPECT_EQ(config.versionInfos[1].versionType, 1);
  EXPECT_EQ(config.versionInfos[1].customRemoteUrl, urls.contentBase);
  // contentBase stops at /content/; platform and version are not part of it.
  EXPECT_EQ(urls.contentBase, urls.base + "/content/");
  EXPECT_EQ(config.loginUrl, urls.loginUrl);
  EXPECT_EQ(config.logUrl, urls.logServer);
  EXPECT_EQ(config.rsaKeyUrl, urls.rsaKeyUrl);
  EXPECT_EQ(config.desKeyUrl, urls.desKeyUrl);
  EXPECT_EQ(config.userIdBySdk, urls.switchUrl);
  EXPECT_TRUE(config.clientServerInfo.has_value());
  EXPECT_TRUE(config.walletInfo.has_value());
  ASSERT_EQ(config.serverInfosMap.size(), 1u);
  EXPECT_EQ(config.serverInfosMap.front().second.ip, "127.0.0.1");
}

// A scenario overrides only what it names, so the test mixes replaced values with one that keeps
// its default.
TEST(ConfigurationServices, scenario_sets_versions_limits_wallet_servers_and_endpoints) {
  RunningServices running;
  running.services.SetScenario(devserver::Scenario::Parse(R"({
      "auditServer": true,
      "appVersion": "1.2.1",
      "contentVersion": "2.3.4",
      "customRemoteUrl": "http://127.0.0.1:1/cdn/",
      "clientServerInfo": {"needMemery": 6000, "sdkVersion": 29, "writeToken": true, "checkServer": true},
      "walletInfo": null,
      "clientKey": "client-key",
      "serverInfosMap": {"2": {"serverId": 2, "ip": "127.0.0.2", "port": "9002"}},
      "endpoints": {"logUrl": "", "addr": "http://127.0.0.1:1/elsewhere.json"}
    })",
                                                          "test"));
  const auto address = GetRecord<SververConfigurationUrl>(running, ConfigurationUrl);
  ASSERT_TRUE(address.data.has_value());
  EXPECT_EQ(address.data->addr, "http://127.0.0.1:1/elsewhere.json");
  EXPECT_TRUE(address.data->auditServer);

  const auto answer = GetRecord<SververStateData>(running, Configuration);
  ASSERT_TRUE(answer.data.has_value());
  const SververState& config = *answer.data;
  ASSERT_EQ(config.versionInfos.size(), 2u);
  EXPECT_EQ(config.versionInfos[0].versionNumber, "1.2.1");
  EXPECT_EQ(config.versionInfos[1].versionNumber, "2.3.4");
  // The address applies to the content entry and replaces the contentBase seen in the default
  // answer.
  EXPECT_EQ(config.versionInfos[1].customRemoteUrl, "http://127.0.0.1:1/cdn/");
  ASSERT_TRUE(config.clientServerInfo.has_value());
  EXPECT_EQ(config.clientServerInfo->needMemery, 6000);
  EXPECT_EQ(config.clientServerInfo->sdkVersion, 29);
  EXPECT_TRUE(config.clientServerInfo->writeToken);
  EXPECT_TRUE(config.clientServerInfo->checkServer);
  EXPECT_FALSE(config.walletInfo.has_value());
  EXPECT_EQ(config.clientKey, "client-key");
  // The scenario lists only server "2", so its map is added to the default entry "1" and does not
  // replace it.
  ASSERT_EQ(config.serverInfosMap.size(), 2u);  // the default server first, in document order
  EXPECT_EQ(config.serverInfosMap.front().first, "1");
  // An endpoint set to an empty string is sent empty; it does not fall back to the default.
  EXPECT_EQ(config.logUrl, "");
  // loginUrl is not among the scenario's endpoints and so still points at the services.
  EXPECT_EQ(config.loginUrl, running.services.Urls().loginUrl);
}

// The walletNode option outranks the scenario, whether the scenario leaves walletInfo out or sets
// it to null.
TEST(ConfigurationServices, a_wallet_node_is_named_by_the_wallet_record_even_when_the_scenario_has_none) {
  for (const char* scenario : {"{}", R"({"walletInfo": null})"}) {
    // Built anew for each scenario, since the options are moved into the services.
    devserver::Options options;
    options.walletNode = "http://127.0.0.1:8545/";
    RunningServices running(std::move(options));
    running.services.SetScenario(devserver::Scenario::Parse(scenario, "test"));
    const auto answer = GetRecord<SververStateData>(running, Configuration);
    ASSERT_TRUE(answer.data && answer.data->walletInfo) << scenario;
    EXPECT_EQ(answer.data->walletInfo->roninConnectUrl, "http://127.0.0.1:8545/");
    EXPECT_EQ(answer.data->walletInfo->roninConnectPort, 8545);
  }
  devserver::Options other;
  other.walletNode = "wss://127.0.0.1/";
  // An unusable node address is refused when the services are constructed, before any request
  // could be answered.
  EXPECT_THROW(devserver::DevServices{std::move(other)}, std::invalid_argument);
}

TEST(ConfigurationServices, missing_entries_and_limits_are_left_out_of_the_answer) {
  RunningServices running;
  running.services.SetScenario(
      devserver::Scenario::Parse(R"({"appVersion": null, "contentVersion": null, "clientServerInfo": null})", "test"));
  auto result = running.Client().Get(std::string(Configuration).c_str());
  ASSERT_TRUE(result);
  const auto document = ValueOf(json::ParseDocument(result->body));
  EXPECT_TRUE(document["data"]["versionInfos"].empty());
  EXPECT_TRUE(document["data"]["clientServerInfo"].is_null());
}

// The state code lies inside the JSON body: GetRecord still expects HTTP status 200. Each service
// has its own code, here 3 and 70000182.
TEST(ConfigurationServices, non_zero_state_codes_come_without_data) {
  RunningServices running;
  running.services.SetScenario(
      devserver::Scenario::Parse(R"({"states": {"configurationUrl": 3, "configuration": 70000182}})", "test"));
  const auto address = GetRecord<SververConfigurationUrl>(running, ConfigurationUrl);
  EXPECT_EQ(address.state, 3);
  EXPECT_FALSE(address.data.has_value());
  const auto answer = GetRecord<SververStateData>(running, Configuration);
  EXPECT_EQ(answer.state, 70000182);
  EXPECT_FALSE(answer.data.has_value());
}

// The login list is built from the same scenario as the configuration, with the default server
// ahead of the added one.
TEST(ConfigurationServices, login_list_lists_the_servers_and_versions) {
  RunningServices running;
  running.services.SetScenario(devserver::Scenario::Parse(
      R"({"contentVersion": "1.0.7", "serverInfosMap": {"2": {"serverId": 2, "ip": "127.0.0.2", "port": "x"}}})", "test"));
  const auto list = GetRecord<ServerDatas>(running, LoginList);
  ASSERT_EQ(list.Server.size(), 2u);
  EXPECT_EQ(list.Server[0].IpAndPort(), "127.0.0.1:8084");
  EXPECT_EQ(list.Server[1].IpAndPort(), "127.0.0.2:0");  // a port that is not a number
  EXPECT_EQ(list.AdsVersionNum, "1.0.7");
  // Here the address is complete: contentBase plus platform and content version, so 1.0.7 gives a
  // path ending in Android/1.0.7/.
  EXPECT_EQ(list.CustomRemoteUrl, running.services.Urls().contentBase + "Android/1.0.7/");
}

// PointSettingsAt returns settings whose addresses lead to the running services, leaving the
// encryption key as it was.
TEST(ConfigurationServices, deployment_settings_are_pointed_at_the_services) {
  RunningServices running;
  DeploymentSettings settings = DeploymentSettings::BuiltIn();
  // Copied first, because the next statement overwrites settings.
  const std::string key = settings.key;
  settings = running.services.PointSettingsAt(settings);
  const auto urls = running.services.Urls();
  EXPECT_EQ(settings.getUrl, urls.getUrl);
  EXPECT_EQ(settings.url, urls.url);
  EXPECT_EQ(settings.logServer, urls.logServer);
  EXPECT_EQ(settings.loginJsonUrl, urls.loginJsonUrl);
  // With no scenario set, the offered content version is 1.0.0.
  EXPECT_EQ(settings.CustomRemoteUrl, urls.contentBase + "Android/1.0.0/");
  EXPECT_EQ(settings.key, key);
}

}  // namespace
