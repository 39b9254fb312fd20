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
#include <ostream>
#include <string>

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

// An amount on the test chain (wei, token units): the tests' amounts fit 128 bits.
struct Amount {
  __extension__ unsigned __int128 value = 0;

  friend Amount operator+(Amount a, Amount b) { return {a.value + b.value}; }
  friend Amount operator-(Amount a, Amount b) { return {a.value - b.value}; }
  friend auto operator<=>(const Amount&, const Amount&) = default;
  friend std::ostream& operator<<(std::ostream& out, Amount a) {
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a.value % 10)));
      a.value /= 10;
    } while (a.value != 0);
    return out << digits;
  }
};

// The amount of a JSON-RPC quantity or a 32-byte hex word; a failure of the test when the text is
// not hex or its value does not fit.
inline Amount Number(const std::string& hex) {
  Amount amount;
  if (hex.rfind("0x", 0) != 0) ADD_FAILURE() << "not a hex quantity: " << hex;
  for (std::size_t i = 2; i < hex.size(); ++i) {
    const char c = hex[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0 || amount.value >> 124 != 0) {
      ADD_FAILURE() << "not a 128-bit hex quantity: " << hex;
      return {};
    }
    amount.value = amount.value << 4 | static_cast<unsigned>(digit);
  }
  return amount;
}

}  // namespace wallettest
