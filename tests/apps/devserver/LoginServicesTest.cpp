// The login service against what the launcher sends: bodies built with the launcher's own records
// and cipher operations (RSA-wrapped DES key, AES token, DES-encrypted login records).
#include <gtest/gtest.h>

#include "support/ResultValue.h"

#include <string>

#include "RunningServices.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/json/Record.h"
#include "shell/common/GameConfig.h"
#include "shell/common/GameTools.h"
#include "shell/common/ServerRecords.h"
#include "shell/net/NetWork.h"
#include "support/EngineFixture.h"

namespace {

namespace Paths = devserver::Paths;
namespace StateCode = devserver::StateCode;

template <class T>
T Answer(const httplib::Result& result) {
  if (!result) throw std::runtime_error("no answer");
  EXPECT_EQ(result->status, 200);
  return ValueOf(json::Read<T>(result->body));
}

// GameConfig, the launcher's ciphers and the device identifier need an engine.
class LoginServices : public testing_support::EngineFixture {
 protected:
  // The base fixture has already built the engine here, and the identifier is in place before a
  // test body builds its first request.
  LoginServices() { engine.GetDevice().deviceId = "device-1234567"; }

  // The UserID of every login-service request: the AES text of the launcher's token.
  static std::string UserId(const std::string& token = GameConfig::self().Token) {
    // The default argument is evaluated at each call, so it follows the current token. Passing
    // another token gives text that still decrypts but names the wrong user, which the services
    // answer with WrongToken instead of CipherFailed.
    return GameTools::AesEncryptor_Base64(token, GameConfig::key(), GameConfig::iv());
  }
  // The RSA-key exchange, as the launch sequence stores its answer.
  std::string FetchRsaKey() {
    const auto answer = Answer<HttpBaseCallback>(running.Client().Get(std::string(Paths::RsaKey).c_str()));
    EXPECT_EQ(answer.state, 0);
    // The key goes into the shared GameConfig, so tests call this before ExchangeDesKey. An answer
    // without data would leave an empty key behind.
    GameConfig::self().RsaKey = answer.data.value_or("");
    return GameConfig::self().RsaKey;
  }
  // The DES-key exchange as the launcher makes it; returns the answer's state.
  std::int32_t ExchangeDesKey() {
    HttpMessageDes body;
    body.UserID = UserId();
    body.DESKey = NetWork::RSAEncrypt();
    return Answer<HttpBaseCallback>(running.Post(std::string(Paths::DesKey), json::Write(body))).state;
  }
  // The tourist form differs only in its two channel fields. That is enough for the services to
  // tell the logins apart: in the scenario test the plain form gets the "login" state and this one
  // the "touristLogin" state.
  static HttpLoginData Record(bool tourist) {
    HttpLoginData record;
    record.UserID = UserId();
    record.UserKey = GameConfig::self().userKey;
    record.ServerID = 1;
    record.DeviceId = "uuid-of-the-device";
    if (tourist) {
      record.ChannelUserId = GameConfig::self().ChannelUserId.value_or("");
      record.Channel = static_cast<std::int32_t>(GameConfig::self().SDKPlatform);
    }
    return record;
  }
  // The user is named twice, in the open envelope and inside the encrypted record. The envelope
  // takes the current token whatever the record says, so a record with another UserID makes the
  // two disagree. DesKey is read at the call, so a body built before an exchange keeps the older
  // key.
  static std::string Encrypted(const HttpLoginData& record) {
    HttpLoginEncrypt body;
    body.UserID = UserId();
    body.encrypt = NetWork::DesEncrypt(json::Write(record), GameConfig::self().DesKey);
    return json::Write(body);
  }
  // Uses the same envelope as Encrypted, with the channel and its token as the encrypted record.
  static std::string SwitchBody(std::int32_t channel, const std::string& token) {
    HttpSwitchData record;
    record.channelId = channel;
    record.tokenId = token;
    HttpSwitchEncrypt body;
    body.UserID = UserId();
    body.encrypt = NetWork::DesEncrypt(json::Write(record), GameConfig::self().DesKey);
    return json::Write(body);
  }
  // Takes finished body text, so plain and encrypted logins go to the same path.
  ServerDataLoginData Login(const std::string& body) {
    return Answer<ServerDataLoginData>(running.Post(std::string(Paths::Login), body));
  }

  // GoogleTest builds a new fixture object for each test, so every test starts with its own
  // services and no key exchanged in an earlier one.
  devservertest::RunningServices running;
};

TEST_F(LoginServices, key_exchange_then_encrypted_login_answers_the_role) {
  const std::string key = FetchRsaKey();
  const auto read = crypto::RsaPublicKey::FromXml(key);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->Size(), 256u);  // a real 2048-bit key pair
  EXPECT_EQ(ExchangeDesKey(), 0);

  const auto answer = Login(Encrypted(Record(false)));
  EXPECT_EQ(answer.state, 0);
  ASSERT_TRUE(answer.data.has_value());
  EXPECT_EQ(answer.data->roleName, "Developer");
  EXPECT_EQ(answer.data->ip, "127.0.0.1");
  EXPECT_EQ(answer.data->port, "8084");
  EXPECT_EQ(answer.data->serverId, "1");
  EXPECT_EQ(answer.data->sessionId.value_or("").size(), 32u);
  ASSERT_TRUE(answer.data->userId.has_value());
  EXPECT_EQ(answer.data->userId->find(GameConfig::self().Token), std::string::npos);

  // The same user logs in again with the key it exchanged; every session id is new.
  const auto again = Login(Encrypted(Record(false)));
  EXPECT_EQ(again.state, 0);
  EXPECT_EQ(again.data->userId, answer.data->userId);
  EXPECT_NE(again.data->sessionId, answer.data->sessionId);
}

// The record is posted without the envelope. Its UserID is AES text under GameConfig's own key, so
// checking it needs no exchanged DES key.
TEST_F(LoginServices, plain_login_is_taken_when_no_key_exchange_happened) {
  const auto answer = Login(json::Write(Record(false)));
  EXPECT_EQ(answer.state, 0);
  ASSERT_TRUE(answer.data.has_value());
  EXPECT_EQ(answer.data->roleName, "Developer");
}

TEST_F(LoginServices, tourist_login_checks_the_channel_fields) {
  FetchRsaKey();
  // Asserted, because without an exchanged key the encrypted logins below would be refused before
  // their channel fields mattered.
  ASSERT_EQ(ExchangeDesKey(), 0);
  struct Case {
    std::int32_t channel;
    const char* channelUserId;
    const char* deviceId;
    std::int32_t state;
  };
  const Case cases[] = {
      {0, "", "uuid", 0},                       // no platform SDK: the device is the identity
      {2, "talvo-user-9", "uuid", 0},
      {2, "", "uuid", StateCode::BadChannel},   // a platform channel names its user
      {3, "x", "uuid", StateCode::BadChannel},  // not a platform
      {-1, "x", "uuid", StateCode::BadChannel},
      {0, "", "", StateCode::BadChannel},       // no device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channel) + "/" + c.channelUserId + "/" + c.deviceId);
    // Starts from a valid tourist record and overwrites only the three fields of the row, so the
    // expected state can come from nothing else.
    HttpLoginData record = Record(true);
    record.Channel = c.channel;
    record.ChannelUserId = c.channelUserId;
    record.DeviceId = c.deviceId;
    const auto answer = Login(Encrypted(record));
    EXPECT_EQ(answer.state, c.state);
    if (c.state == 0) {
      ASSERT_TRUE(answer.data.has_value());
      EXPECT_EQ(answer.data->roleName, "Guest");
    } else {
      EXPECT_FALSE(answer.data.has_value());
    }
  }
}

TEST_F(LoginServices, account_switch_needs_the_key_exchange_and_a_platform_token) {
  FetchRsaKey();
  // Gives the launcher a DES key that the services have not been sent. The body can then be
  // encrypted, and the refusal is due to the absent exchange.
  NetWork::GenerateDesKey();
  const auto before = Answer<ServerDataSwitchData>(running.Post(std::string(Paths::Switch), SwitchBody(2, "id-token")));
  EXPECT_EQ(before.state, StateCode::NoKeyExchange);

  ASSERT_EQ(ExchangeDesKey(), 0);
  // SwitchBody runs again instead of reusing the earlier text, so it encrypts with the key that is
  // current after the exchange.
  const auto after = Answer<ServerDataSwitchData>(running.Post(std::string(Paths::Switch), SwitchBody(2, "id-token")));
  EXPECT_EQ(after.state, 0);
  EXPECT_FALSE(after.data.value_or("").empty());
  // Same channel and key as the accepted switch; only the token is empty.
  const auto empty = Answer<ServerDataSwitchData>(running.Post(std::string(Paths::Switch), SwitchBody(2, "")));
  EXPECT_EQ(empty.state, StateCode::BadChannel);
}

TEST_F(LoginServices, refused_input_gets_a_state_code_and_the_service_keeps_answering) {
  const auto read = crypto::RsaPublicKey::FromXml(FetchRsaKey());
  ASSERT_TRUE(read.ok()) << read.error();
  const crypto::RsaPublicKey& key = *read;
  const auto wrap = [&](std::string_view bytes) { return crypto::Base64Encode(key.EncryptPkcs1v15(crypto::AsBytes(bytes))); };
  const auto desBody = [](const std::string& desKey, const std::string& userId) {
    HttpMessageDes body;
    body.DESKey = desKey;
    body.UserID = userId;
    return json::Write(body);
  };
  HttpLoginData wrongKey = Record(false);
  wrongKey.UserKey = "not-the-user-key";
  HttpLoginData foreignCipher = Record(false);
  foreignCipher.UserID = GameTools::AesEncryptor_Base64(GameConfig::self().Token, std::string(32, 'k'), GameConfig::iv());
  NetWork::GenerateDesKey();
  const std::string encryptedBeforeExchange = Encrypted(Record(false));

  struct Case {
    std::string_view path;
    std::string body;
    std::int32_t state;
  };
  const Case beforeExchange[] = {
      {Paths::DesKey, "not json", StateCode::MalformedBody},
      {Paths::DesKey, "[1,2]", StateCode::MalformedBody},
      {Paths::DesKey, "", StateCode::MalformedBody},
      {Paths::DesKey, R"({"DESKey":1e999999})", StateCode::MalformedBody},  // a number beyond any type
      {Paths::DesKey, R"({"UserID":"AAAA"})", StateCode::MalformedBody},  // no DESKey
      {Paths::DesKey, desBody("@@@@", UserId()), StateCode::CipherFailed},
      {Paths::DesKey, desBody(crypto::Base64Encode(crypto::Bytes(256, 7)), UserId()), StateCode::CipherFailed},
      {Paths::DesKey, desBody(wrap("short"), UserId()), StateCode::CipherFailed},
      {Paths::DesKey, desBody(wrap("8bytes!!"), UserId("another-token")), StateCode::WrongToken},
      {Paths::DesKey, desBody(wrap("8bytes!!"), "AAAA"), StateCode::CipherFailed},
      {Paths::Login, json::Write(wrongKey), StateCode::WrongUserKey},
      {Paths::Login, json::Write(foreignCipher), StateCode::CipherFailed},
      {Paths::Login, encryptedBeforeExchange, StateCode::NoKeyExchange},
      {Paths::Login, R"({"UserID":5,"encrypt":{}})", StateCode::MalformedBody},
      {Paths::Switch, "{}", StateCode::MalformedBody},
  };
  const auto run = [&](const Case& c) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const auto result = running.Post(std::string(c.path), c.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(ValueOf(json::ParseDocument(result->body))["state"], c.state);
  };
  for (const Case& c : beforeExchange) run(c);

  ASSERT_EQ(ExchangeDesKey(), 0);
  HttpLoginData otherUser = Record(false);
  otherUser.UserID = UserId("another-token");
  HttpLoginEncrypt garbled;
  garbled.UserID = UserId();
  garbled.encrypt = crypto::Base64Encode(crypto::Bytes(16, 1));
  const Case afterExchange[] = {
      {Paths::Login, json::Write(garbled), StateCode::CipherFailed},
      {Paths::Login, Encrypted(otherUser), StateCode::WrongToken},
      {Paths::Switch, json::Write(garbled), StateCode::CipherFailed},
  };
  for (const Case& c : afterExchange) run(c);

  EXPECT_EQ(Login(Encrypted(Record(false))).state, 0);
}

TEST_F(LoginServices, scenario_state_codes_replace_the_good_answers) {
  // Fetched before the scenario is set, because the scenario's rsaKey answer carries no data and
  // ExchangeDesKey needs a key to encrypt with.
  FetchRsaKey();
  running.services.SetScenario(devserver::Scenario::Parse(
      R"({"states": {"rsaKey": 11, "desKey": 12, "login": 13, "touristLogin": 14, "switch": 15}})", "test"));
  const auto rsa = Answer<HttpBaseCallback>(running.Client().Get(std::string(Paths::RsaKey).c_str()));
  EXPECT_EQ(rsa.state, 11);
  EXPECT_FALSE(rsa.data.has_value());
  EXPECT_EQ(ExchangeDesKey(), 12);
  EXPECT_EQ(Login(Encrypted(Record(false))).state, StateCode::NoKeyExchange);  // no key was kept
  // Sent plain, since the refused exchange rules out encrypted logins; this way the login states
  // themselves show.
  EXPECT_EQ(Login(json::Write(Record(false))).state, 13);
  EXPECT_EQ(Login(json::Write(Record(true))).state, 14);

  // The new scenario replaces the old one whole. It names no desKey state, so the exchange
  // succeeds again, and only the switch keeps a forced state.
  running.services.SetScenario(devserver::Scenario::Parse(R"({"states": {"switch": 15}, "roleName": "Admiral"})", "test"));
  ASSERT_EQ(ExchangeDesKey(), 0);
  EXPECT_EQ(Login(Encrypted(Record(false))).data.value_or(ServerDataLogin{}).roleName, "Admiral");
  EXPECT_EQ(Answer<ServerDataSwitchData>(running.Post(std::string(Paths::Switch), SwitchBody(2, "t"))).state, 15);
}

}  // namespace
