// An engine on a manual clock with a web client and a wallet beside it, the wallet's answers
// recorded by state, and a bounded wait for them. The web layer's I/O thread works in real time,
// so a wait steps frames with a short real pause between them, up to a hard bound; engine time
// stays on the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <crypto++/integer.h>
#include <nlohmann/json.hpp>

#include "platform/wallet/Abi.h"
#include "platform/wallet/JsonRpc.h"
#include "platform/wallet/Wallet.h"
#include "platform/web/Client.h"
#include "support/EngineFixture.h"

namespace wallettest {

using nlohmann::json;

class WalletFixture : public testing_support::EngineFixture {
 protected:
  WalletFixture() {
    listener = wallet::Wallet::ResponseListener([this](const std::string& state, const std::string& response) {
      answers.emplace(state, response);
      order.push_back(state);
    });
    walletClient.AddResponseListener(listener);
    web.AddObserver([this](const web::RequestRecord&) { ++requestsSent; });
  }

  // Steps frames until `done()` holds; fails the test after `bound` of real time.
  bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return EngineFixture::StepUntil(done, bound);
  }

  // The answer of the request with `state`, parsed; null when none arrived in time.
  json Answer(const std::string& state) {
    if (!StepUntil([&] { return answers.count(state) > 0; })) return nullptr;
    return json::parse(answers.at(state));
  }

  // The result of an answer that must have succeeded.
  json Result(const std::string& state) {
    const json answer = Answer(state);
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer.value("result", json());
  }

  // One JSON-RPC call straight to `url` (reading chain state, deploying fixtures).
  wallet::RpcReply Rpc(const std::string& url, std::string method, json params) {
    wallet::RpcClient client(url);
    auto task = client.Call(std::move(method), std::move(params));
    StepUntil([&] { return task.IsDone(); });
    return task.Result();
  }

  web::Client web{engine.MainQueue()};
  wallet::Wallet walletClient;
  wallet::Wallet::ResponseListener listener;
  std::map<std::string, std::string> answers;  // state -> response text
  std::vector<std::string> order;              // states in the order their answers came
  int requestsSent = 0;                        // requests the web client finished
};

// A big integer from a JSON-RPC quantity or a 32-byte hex word.
inline CryptoPP::Integer Number(const std::string& hex) {
  return CryptoPP::Integer(hex == "0x" ? "0" : hex.c_str());
}

}  // namespace wallettest
