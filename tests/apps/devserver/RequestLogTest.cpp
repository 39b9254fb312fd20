// The request log: one line per request with its method, path, "version" and "platform" headers
// and status, and never a body, a key or a token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <string>
#include <vector>

#include "RunningServices.h"
#include "platform/json/Record.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/common/ServerRecords.h"
#include "shell/net/NetWork.h"
#include "support/EngineFixture.h"

namespace {

namespace Paths = devserver::Paths;

using RequestLog = testing_support::EngineFixture;

TEST_F(RequestLog, names_each_request_and_its_headers_but_no_secret) {
  engine.GetDevice().deviceId = "log-test-device";
  devservertest::RunningServices running;
  const httplib::Headers launcher = {{"version", "1.0.7"}, {"platform", "Android"}};
  ASSERT_TRUE(running.Client().Get(std::string(Paths::ConfigurationUrl).c_str(), launcher));
  ASSERT_TRUE(running.Client().Get((std::string(Paths::Configuration) + "?t=123").c_str()));

  const auto rsa = running.Client().Get(std::string(Paths::RsaKey).c_str());
  ASSERT_TRUE(rsa);
  GameConfig::self().RsaKey = ValueOf(json::Read<HttpBaseCallback>(rsa->body)).data.value_or("");
  const std::string userId = GameTools::AesEncryptor_Base64(GameConfig::self().Token, GameConfig::key(), GameConfig::iv());
  HttpMessageDes des;
  des.UserID = userId;
  des.DESKey = NetWork::RSAEncrypt();
  ASSERT_TRUE(running.Post(std::string(Paths::DesKey), json::Write(des)));
  HttpLoginData record;
  record.UserID = userId;
  record.UserKey = GameConfig::self().userKey;
  HttpLoginEncrypt login;
  login.UserID = userId;
  login.encrypt = NetWork::DesEncrypt(json::Write(record), GameConfig::self().DesKey);
  ASSERT_TRUE(running.Post(std::string(Paths::Login), json::Write(login)));
  HttpLoginData wrongKey = record;
  wrongKey.UserKey = "wrong-user-key";
  ASSERT_TRUE(running.Post(std::string(Paths::Login), json::Write(wrongKey)));
  ASSERT_TRUE(running.Client().Get("/no/such/path", {{"platform", "Evil\t\x01name"}}));

  running.services.Stop();
  const std::vector<std::string> log = running.Log();
  const std::vector<std::string> expected = {
      "GET /userServer/getServerAddr version=1.0.7 platform=Android -> 200",
      "GET /userServer/getServerData version=- platform=- -> 200",
      "GET /login/rsaKey version=- platform=- -> 200",
      "POST /login/desKey version=- platform=- -> 200 (DES key kept for the user)",
      "POST /login/login version=- platform=- -> 200 (login, encrypted)",
      "POST /login/login version=- platform=- -> 200 (login refused: state 40004, the user key is not accepted)",
      "GET /no/such/path version=- platform=Evil??name -> 404",
  };
  // A line is written once its answer is sent, so two requests close together may swap places.
  EXPECT_THAT(log, testing::UnorderedElementsAreArray(expected));

  const std::string secrets[] = {GameConfig::self().Token, GameConfig::self().userKey, GameConfig::self().DesKey,
                                 GameConfig::key(), userId, *des.DESKey, *login.encrypt, "wrong-user-key"};
  for (const auto& line : log)
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
