/*
 * Sends analytics reports through the real manager to a loopback HTTP server and checks them as
 * they arrive on the wire. A handler stores each raw POST, a web observer counts the requests that
 * have ended, and `Records` waits on that count before it decrypts and parses what was stored. The
 * endpoint is read from the shared `GameConfig`, so a test points `logServer` at the address it
 * needs before it calls a stage method. Requests that fail raise the count without leaving a
 * record, so the two numbers can differ.
 */
#include "shell/net/PutPointManager.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "shell/common/GameConfig.h"
#include "shell/sdk/SdkBridgeSetup.h"
#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace {

using testing_support::LoopbackServer;

// The body is kept encrypted, just as it was received. Decryption waits until `Records` runs in
// the test itself, so an exception from it fails that test instead of being thrown inside the
// server's handler.
struct Received {
  std::string contentType;
  std::string body;
};

// Base64 and AES-256-CBC straight through OpenSSL's EVP calls, apart from the shell's ciphers.
std::string DecryptBody(const std::string& base64) {
  // Base64 turns four characters into three bytes, so a buffer as long as the text has room to
  // spare.
  std::string cipher(base64.size(), '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                                      reinterpret_cast<const unsigned char*>(base64.data()),
                                      static_cast<int>(base64.size()));
  if (decoded < 0) throw std::runtime_error("body is not Base64");
  // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the '='
  // signs must be taken off by hand. For example, 24 characters ending in "==" decode to 18, less
  // 2 gives 16, which is one AES block. Without this the cipher length would not be a multiple of
  // 16 and the final step would fail.
  const std::size_t padding = base64.size() >= 2 ? (base64.end()[-1] == '=') + (base64.end()[-2] == '=') : 0;
  cipher.resize(static_cast<std::size_t>(decoded) - padding);
  const std::string& key = GameConfig::key();
  const std::string& iv = GameConfig::iv();
  // OpenSSL gets bare pointers and reads 32 and 16 bytes from them whatever the strings hold, so
  // the sizes have to be checked first.
  if (key.size() != 32 || iv.size() != 16) throw std::runtime_error("key or IV of the wrong size");
  // EVP_DecryptUpdate may write up to one block more than its input, hence the 16 extra bytes.
  std::string plain(cipher.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, last = 0;
  // Each step runs only if the one before succeeded. Update holds back the last block until Final
  // has checked its padding, so Final must write at offset `n`. With 32 cipher bytes, Update
  // yields 16 and Final adds 0 to 15.
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                     reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                                    reinterpret_cast<const unsigned char*>(cipher.data()),
                                    static_cast<int>(cipher.size())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &last) == 1;
  // Freed before the result is tested, so the throw below does not leak the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("body does not decrypt");
  plain.resize(static_cast<std::size_t>(n + last));
  return plain;
}

// The order is part of the check: the test compares this list with the keys in the order the
// record carries them, so a moved key fails as surely as a missing one.
const std::vector<std::string> kKeys = {
    "SdkPlatformID", "DeviceFingerPrintID", "DeviceModelID", "DeviceOSName",     "DeviceOSVersion",
    "EventType",     "EventName",           "EventParam",    "LastLogountTime",  "LastLoginTime",
    "RoleCurrentBexToken", "RoleCurrentZULToken", "RoleCurrentPower", "VipLevel", "AllianceName",
    "AllianceID",    "RoleLevel",           "RoleName",      "RoleID",           "ServerID",
    "userAccountID"};

// Shared setup for the analytics tests: the handler fills `received` on the server's threads,
// while the test reads it under the same mutex.
class Analytics : public testing_support::WebFixture {
 protected:
  Analytics() {
    http.server().Post("/log", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      received.push_back({req.get_header_value("Content-Type"), req.body});
      res.set_content("{\"code\":0}", "application/json");
    });
    // Counts every request that ends, including one whose connection was refused and which the
    // server never saw.
    web->AddObserver([this](const web::RequestRecord&) { ++finished; });
    GameConfig::self().logServer = http.Url("/log");
  }
  // The records the server has received, decrypted and parsed, after `count` requests ended.
  std::vector<nlohmann::ordered_json> Records(std::size_t count) {
    // `count` is a running total since the fixture was built, not the number of new requests,
    // because `finished` is never reset.
    StepUntil([&] { return finished >= static_cast<int>(count); });
    std::lock_guard lock(mutex);
    std::vector<nlohmann::ordered_json> records;
    for (const auto& r : received) {
      EXPECT_EQ(r.contentType, "application/json");
      const std::string text = DecryptBody(r.body);
      records.push_back(nlohmann::ordered_json::parse(text));
      // Dumping without an indent gives JSON with no spaces, so equality proves the sender added
      // none. It needs `ordered_json`: the plain `json` type sorts its keys, and the dump would
      // then differ even for a correct record.
      EXPECT_EQ(records.back().dump(), text) << "not compact JSON";
    }
    return records;
  }

  LoopbackServer http;
  std::mutex mutex;
  std::vector<Received> received;
  int finished = 0;
};

TEST_F(Analytics, each_stage_sends_one_encrypted_record_with_its_event_and_text) {
  GameConfig::self().SDKPlatform = SDKPlatformType::TALVO;
  PutPointManager& manager = PutPointManager::Instance();
  // Lambdas without captures convert to this plain function pointer, which lets static and member
  // stage methods share one table.
  struct Stage {
    void (*send)(PutPointManager&);
    std::string eventName;
    std::string eventParam;
  };
  const std::vector<Stage> stages = {
      {[](PutPointManager&) { PutPointManager::LogAppInit(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_INIT", "App初始化"},
      {[](PutPointManager&) { PutPointManager::LogInitImageShowOver(); },
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGINITIMAGE_SHOWOVER", "开屏图展示完成"},
      {[](PutPointManager& m) { m.LogLaunchGame(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LAUNCH", "开始加载游戏"},
      {[](PutPointManager& m) { m.LogGetLoginServerCfg(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGGET_LOGINSERVERCFG",
       "获取登录服配置"},
      {[](PutPointManager& m) { m.LogGetLoginServerPlayerData(); },
       "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_LOGINSERVERPLAYERDATA", "获取登录服玩家数据"},
      {[](PutPointManager& m) { m.LogCheckMemeryAndSdk(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKMEMERYANDSDK",
       "检查内存和安卓版本"},
      {[](PutPointManager& m) { m.LogCheckAdsUpdate(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_CHECKADSUPDATE",
       "热更新检测"},
      {[](PutPointManager& m) { m.LogAdsDowmloaded(); }, "EVENT_CLIENT_LOGGIN_PROCESS_LOGLOAD_ADSDOWNLOADED",
       "资源下载完成"},
  };
  // One at a time: sends in flight together may arrive in any order.
  for (std::size_t i = 0; i < stages.size(); ++i) {
    stages[i].send(manager);
    Records(i + 1);
  }
  const auto records = Records(stages.size());
  // Must stop the test on a mismatch, since the loop below indexes `records` by stage.
  ASSERT_EQ(records.size(), stages.size());
  const engine::Device& device = engine.GetDevice();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const auto& record = records[i];
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, kKeys);
    EXPECT_EQ(record["EventType"], "EVENT_CLIENT_LOGGIN_PROCESS");
    EXPECT_EQ(record["EventName"], stages[i].eventName);
    EXPECT_EQ(record["EventParam"], stages[i].eventParam);
    EXPECT_EQ(record["SdkPlatformID"], 2);
    EXPECT_EQ(record["DeviceFingerPrintID"], device.deviceId);  // no platform SDK: the device's own
    EXPECT_EQ(record["DeviceModelID"], device.model);
    EXPECT_EQ(record["DeviceOSName"], device.os);
    EXPECT_EQ(record["DeviceOSVersion"], record["DeviceOSName"]);
    EXPECT_EQ(record["RoleID"], "");  // no stored token: the empty text, not null
    // Number fields without a value are sent as 0, while the text fields in the next loop are sent
    // as JSON null, which is not the same as the empty text of `RoleID`.
    for (const char* key : {"LastLogountTime", "LastLoginTime", "VipLevel", "AllianceID", "RoleLevel"})
      EXPECT_EQ(record[key], 0) << key;
    for (const char* key : {"RoleCurrentBexToken", "RoleCurrentZULToken", "RoleCurrentPower", "AllianceName",
                            "RoleName", "ServerID", "userAccountID"})
      EXPECT_TRUE(record[key].is_null()) << key;
  }
}

TEST_F(Analytics, role_id_is_the_stored_player_token) {
  // Has to be stored before the stage method runs, as the record is expected to carry the token
  // held at that moment.
  engine.Preferences().SetString(PrefKeys::PLAYER_TOKEN, "player-42");
  PutPointManager::Instance().LogLaunchGame();
  const auto records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["RoleID"], "player-42");
}

TEST_F(Analytics, stage_method_returns_at_once_and_sends_nothing_without_an_endpoint) {
  PutPointManager& manager = PutPointManager::Instance();
  GameConfig::self().logServer.clear();
  manager.LogLaunchGame();
  manager.LogCheckAdsUpdate();
  EXPECT_EQ(web->InFlight(), 0u);
  // With an endpoint the send is in flight when the method returns.
  GameConfig::self().logServer = http.Url("/log");
  manager.LogCheckAdsUpdate();
  // No frame has been stepped since the call, so the request can only be in flight if the method
  // started it and returned without waiting.
  EXPECT_EQ(web->InFlight(), 1u);
  // One record, not three: the two calls made without an endpoint were dropped, not queued until
  // an address appeared.
  EXPECT_EQ(Records(1).size(), 1u);
}

TEST_F(Analytics, failed_sends_change_nothing_and_an_invalid_address_ends_only_that_send) {
  engine::ScopedLogCapture log;
  PutPointManager& manager = PutPointManager::Instance();
  GameConfig::self().logServer = "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/log";
  manager.LogLaunchGame();
  StepUntil([&] { return finished == 1; });
  EXPECT_EQ(log.Count(engine::LogLevel::Error), 0u);  // a refused report is dropped silently

  GameConfig::self().logServer = "not an address";
  EXPECT_NO_THROW(manager.LogLaunchGame());
  EXPECT_EQ(web->InFlight(), 0u);

  GameConfig::self().logServer = http.Url("/log");
  manager.LogLaunchGame();
  // The refused send and this one make two ended requests, and only this one leaves a record. The
  // invalid address never started a request, so it adds nothing to the count.
  EXPECT_EQ(Records(2).size(), 1u);
}

TEST_F(Analytics, reports_that_are_never_answered_hold_no_connection_of_the_foreground) {
  // These three are declared before the server because the handler refers to them, and locals are
  // destroyed in reverse order, so the server goes first.
  std::mutex holdMutex;
  std::condition_variable changed;
  bool released = false;
  LoopbackServer server;
  server.server().Post("/hold", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(holdMutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });  // bounded
    res.set_content("late", "text/plain");
  });
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  Reopen({.maxPerHost = 1});  // one connection to the host for the foreground
  // Registered again after `Reopen`. Were the constructor's observer still counting too, the one
  // fetch below would raise `finished` to 2 and break the check.
  web->AddObserver([this](const web::RequestRecord&) { ++finished; });
  GameConfig::self().logServer = server.Url("/hold");
  // Five reports against a limit of one connection: if they shared the foreground's allowance, the
  // fetch below could not get through while they are held.
  for (int i = 0; i < 5; ++i) PutPointManager::Instance().LogCheckAdsUpdate();
  auto wanted = Fetch({.url = server.Url("/ok"), .stallSeconds = 5});
  EXPECT_EQ(wanted->GetOutcome(), web::Outcome::Success) << wanted->Error();
  EXPECT_EQ(finished, 1);  // the reports are still waiting for their answers
  {
    // Set under the lock so that a handler cannot test the flag, miss the notification and then
    // sleep until its time runs out.
    std::lock_guard lock(holdMutex);
    released = true;
  }
  changed.notify_all();
  web.reset();  // ends the reports while the observer's fixture still exists
}

TEST_F(Analytics, creating_the_manager_takes_the_platform_sdks_analytics_address) {
  java::SdkProfile profile;
  profile.logUrl = http.Url("/sdk-log");
  InstallSimulatedSdk(profile);
  GameConfig::self().logServer = "http://127.0.0.1:1/built-in";
  // Called only for its side effect. The SDK must be installed and the built-in address set
  // beforehand, or the check could not show that one replaced the other.
  PutPointManager::Instance();
  EXPECT_EQ(GameConfig::self().logServer, http.Url("/sdk-log"));
}

}  // namespace
