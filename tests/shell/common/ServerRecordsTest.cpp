/*
 * Checks how JSON answers from the server become typed records and how request records become JSON
 * text. Reading is lenient about form: letter case of keys, unknown keys, null or absent groups
 * and quoted numbers are accepted, while a value of the wrong kind fails the whole read.
 * json::Read returns a result that holds a record or an error; ValueOf unwraps it where success is
 * expected, and the malformed cases ask ok() instead. Writing is exact, so those tests compare
 * whole texts.
 */
#include "shell/common/ServerRecords.h"

#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <string>

namespace {

// Works for an answer type that has a `state` and an optional `data`. The trace adds the text to a
// failure message, which would otherwise point at this shared helper without telling the calls
// apart.
template <class Answer>
void ExpectOnlyState(const char* text, std::int32_t state) {
  SCOPED_TRACE(text);
  const auto answer = ValueOf(json::Read<Answer>(text));
  EXPECT_EQ(answer.state, state);
  EXPECT_FALSE(answer.data.has_value());
}

TEST(ServerRecords, answer_with_only_a_state_parses_with_no_data) {
  ExpectOnlyState<SververConfigurationUrl>(R"({"state":3})", 3);
  ExpectOnlyState<SververStateData>(R"({"state":3})", 3);
  ExpectOnlyState<HttpBaseCallback>(R"({"state":3})", 3);
  ExpectOnlyState<ServerDataLoginData>(R"({"state":3})", 3);
  // An explicit null leaves `data` empty, just as a missing key does.
  ExpectOnlyState<ServerDataSwitchData>(R"({"state":3,"data":null})", 3);
}

TEST(ServerRecords, keys_in_other_letter_case_fill_the_fields) {
  const auto url = ValueOf(json::Read<SververConfigurationUrl>(
      R"({"STATE":0,"Data":{"ADDR":"https://config.example/x","AUDITSERVER":true}})"));
  EXPECT_EQ(url.state, 0);
  ASSERT_TRUE(url.data.has_value());
  EXPECT_EQ(url.data->addr, "https://config.example/x");
  EXPECT_TRUE(url.data->auditServer);
}

TEST(ServerRecords, configuration_answer_keeps_server_order_and_every_group) {
  // "s9" stands before "s1" on purpose: a map that sorted its keys would put "s1" at the front.
  // The unknown futureKey must not make the read fail, so a server can add keys without breaking
  // this reader.
  const auto answer = ValueOf(json::Read<SververStateData>(R"({
    "state": 0,
    "data": {
      "serverInfosMap": {
        "s9": {"recommend": 1, "serverId": 9000000001, "name": "Nine", "ip": "10.0.0.9", "port": "8084"},
        "s1": {"ip": "10.0.0.1", "port": 9001, "auditServer": false}
      },
      "versionInfos": [
        {"versionNumber": "1.2.0", "versionType": 0},
        {"versionNumber": "7", "versionType": "1", "customRemoteUrl": "http://cdn/"}
      ],
      "clientServerInfo": {"writeToken": true, "checkServer": false, "needMemery": 3000000000,
                           "sdkVersion": 26, "showTimeLog": true},
      "loginUrl": "http://login/", "LOGURL": "http://log/", "rsaKeyUrl": "http://rsa/",
      "desKeyUrl": "http://des/", "userIdBySdk": "http://switch/", "clientKey": null,
      "walletInfo": {"heroContract": "0xhero", "roninConnectPort": "7777"},
      "stopServerInfo": {"status": 1, "title": "Maintenance", "stopStartTime": 1700000000000},
      "futureKey": [1, 2, 3]
    }
  })"));
  ASSERT_TRUE(answer.data.has_value());
  const SververState& s = *answer.data;
  ASSERT_EQ(s.serverInfosMap.size(), 2u);
  EXPECT_EQ(s.serverInfosMap.front().first, "s9");
  EXPECT_EQ(s.serverInfosMap.front().second.ip, "10.0.0.9");
  // 9000000001 does not fit in 32 bits, so the field has to be wider or the id would be cut.
  EXPECT_EQ(s.serverInfosMap.front().second.serverId, 9000000001);
  EXPECT_EQ(s.serverInfosMap.Find("s1")->port, "9001");  // a number for a text field
  ASSERT_EQ(s.versionInfos.size(), 2u);
  EXPECT_EQ(s.versionInfos[1].versionType, 1);  // a quoted integer
  EXPECT_EQ(s.versionInfos[1].customRemoteUrl, "http://cdn/");
  ASSERT_TRUE(s.clientServerInfo.has_value());
  // 3000000000 is above 2147483647, so a signed 32-bit field could not hold it.
  EXPECT_EQ(s.clientServerInfo->needMemery, 3000000000);
  EXPECT_EQ(s.clientServerInfo->sdkVersion, 26);
  EXPECT_EQ(s.logUrl, "http://log/");
  EXPECT_EQ(s.userIdBySdk, "http://switch/");
  // clientKey is present as null, landContract further down is missing altogether; both read as no
  // value.
  EXPECT_FALSE(s.clientKey.has_value());
  ASSERT_TRUE(s.walletInfo.has_value());
  EXPECT_EQ(s.walletInfo->heroContract, "0xhero");
  EXPECT_EQ(s.walletInfo->roninConnectPort, 7777);
  EXPECT_FALSE(s.walletInfo->landContract.has_value());
  ASSERT_TRUE(s.stopServerInfo.has_value());
  EXPECT_EQ(s.stopServerInfo->stopStartTime, 1700000000000);
}

TEST(ServerRecords, configuration_without_optional_groups_reads_empty) {
  // Here the inner record is read directly, without the answer around it. Absent lists become
  // empty containers, while absent groups become optionals with no value, so a group must be
  // tested before it is used.
  const auto s = ValueOf(json::Read<SververState>(R"({"serverInfosMap":{},"loginUrl":"u"})"));
  EXPECT_TRUE(s.serverInfosMap.empty());
  EXPECT_TRUE(s.versionInfos.empty());
  EXPECT_FALSE(s.clientServerInfo.has_value());
  EXPECT_FALSE(s.walletInfo.has_value());
  EXPECT_EQ(s.loginUrl, "u");
}

TEST(ServerRecords, malformed_answers_raise_read_errors) {
  // The rows go from texts that are not JSON, through a wrong root, to wrong kinds of value ever
  // deeper inside. One bad nested field is enough: "26.5" may be quoted, as an integer may, but it
  // is not an integer.
  const char* malformed[] = {
      "",
      "<html>502</html>",
      "[{\"state\":0}]",
      "\"state\"",
      R"({"state":"ok"})",
      R"({"state":1.5})",
      R"({"state":0,"data":"text"})",
      R"({"state":0,"data":{"serverInfosMap":[]}})",
      R"({"state":0,"data":{"versionInfos":{"versionType":1}}})",
      R"({"state":0,"data":{"clientServerInfo":{"sdkVersion":"26.5"}}})",
      R"({"state":0,"data":{"walletInfo":{"heroContract":{"a":1}}}})",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::Read<SververStateData>(text).ok());
  }
}

TEST(ServerRecords, request_bodies_are_written_compactly_in_declared_order) {
  // ChannelUserId and Channel stay unset to show that no field is dropped: the text is written as
  // null and the number as 0. The "+", "/" and "=" of UserID must come out unescaped.
  HttpLoginData login;
  login.UserID = "AbC+/=";
  login.UserKey = "key";
  login.ServerID = 3;
  login.DeviceId = "dev-1";
  HttpSwitchData switchData;
  switchData.channelId = 2;
  switchData.tokenId = "tok";
  const std::pair<std::string, const char*> cases[] = {
      {json::Write(login),
       R"({"UserID":"AbC+/=","UserKey":"key","ServerID":3,"DeviceId":"dev-1","ChannelUserId":null,"Channel":0})"},
      {json::Write(HttpMessageDes{"d", "u"}), R"({"DESKey":"d","UserID":"u"})"},
      {json::Write(HttpMessageDes{}), R"({"DESKey":null,"UserID":null})"},
      {json::Write(HttpLoginEncrypt{"u", "e"}), R"({"UserID":"u","encrypt":"e"})"},
      {json::Write(switchData), R"({"channelId":2,"tokenId":"tok"})"},
      {json::Write(HttpSwitchEncrypt{"u", std::nullopt}), R"({"UserID":"u","encrypt":null})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(ServerRecords, server_list_defaults_and_items_built_through_the_constructor) {
  // A default list does not start with every flag off: WriteToken is true. Its texts are empty,
  // not null.
  EXPECT_EQ(json::Write(ServerDatas{}),
            R"({"Server":[],"WriteToken":true,"CheckServer":false,"NeedMemery":0,"SdkVersion":0,)"
            R"("VersionNum":"","IsCheckAdsUpdate":false,"CustomRemoteUrl":"","AdsVersionNum":""})");

  const ServerItem item(4, "host", 8084, "Four");
  EXPECT_EQ(item.IpAndPort(), "host:8084");
  // A missing host counts as an empty text, and the colon and port still follow it.
  EXPECT_EQ(ServerItem(1, std::nullopt, 0, std::nullopt).IpAndPort(), ":0");

  // VersionNum is null here, which replaces its default "" with no value. AdsVersionNum is absent
  // and therefore keeps its default "". The second server has nothing but an id, so its address
  // stays empty.
  const auto list = ValueOf(json::Read<ServerDatas>(
      R"({"server":[{"id":1,"IP":"a","port":"80","NAME":"One"},{"Id":2}],"writeToken":false,)"
      R"("VersionNum":null})"));
  ASSERT_EQ(list.Server.size(), 2u);
  EXPECT_EQ(list.Server[0].Id, 1);
  EXPECT_EQ(list.Server[0].IpAndPort(), "a:80");
  EXPECT_EQ(list.Server[0].Name, "One");
  EXPECT_EQ(list.Server[1].Id, 2);
  EXPECT_FALSE(list.Server[1].Ip.has_value());
  EXPECT_FALSE(list.WriteToken);
  EXPECT_FALSE(list.VersionNum.has_value());
  EXPECT_EQ(list.AdsVersionNum, "");
  // What Write produces must be readable by Read: the first server still gives "a:80" after the
  // round trip.
  EXPECT_EQ(ValueOf(json::Read<ServerDatas>(json::Write(list))).Server[0].IpAndPort(), "a:80");
}

}  // namespace
