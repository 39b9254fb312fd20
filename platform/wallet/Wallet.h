// wallet::Wallet: the blockchain wallet client that the shell offers to the game code.
//
//   auto& wallet = wallet::Wallet::Instance();
//   wallet.Setup(wallet::AppSetup{clientId, deepLink, wallet::NetworkSettings::Test(rpcUrl)});
//   wallet.AddResponseListener(core::Bind(this, &Game::OnWalletResponse));
//   const std::string state = wallet.WriteContract(token, "transfer(address,uint256)",
//                                                  R"(["0x...", "1000"])", "0", sender);
//   // later, on the main thread: OnWalletResponse(state, response)
//
// Set-up happens once: with the application's client identifier, deep-link callback address and
// a network (a chain identifier and an RPC address: the main network is chain 2020, the test
// network 2021), or with a wallet hub's session identifier and local port. Setting up again before
// Cleanup() raises std::logic_error.
//
// Every request returns at once with a fresh state text (a random GUID). Its answer arrives later,
// never inside the call, through the response event: the state and the raw response text, a
// JSON-RPC 2.0 answer. The transport is JSON-RPC over HTTP POST to the RPC address (the hub's is
// http://127.0.0.1:<port>/, with the session identifier in the "Wallet-Session" header, never in
// a URL or the log): eth_requestAccounts, personal_sign, eth_signTypedData_v4, eth_sendTransaction.
// Input that cannot be sent (an invalid address, a value that is not a number, call data that is
// not hex, contract parameters that do not fit the signature, an unknown type name, typed data
// that is not an EIP-712 object) is answered with a JSON-RPC error of code -32602 naming the fault,
// and nothing is sent. A node's JSON-RPC error is passed on as the node sent it; a node that cannot
// be reached, or stays silent until the time-out, is answered with code 4900; a request before
// set-up too. Connected means: an authorisation request was answered with at least one account
// since the set-up. Every account of that answer must be an address (20 bytes of hex, checksummed
// when in mixed case): an answer with any other account connects nothing and reaches the game as
// an error of code -32603 naming the account. A listener that throws is logged; the listeners
// after it still hear the answer.
//
// Main thread only, with an engine running (answers arrive through its main-thread queue) and a
// web::Client for the transport. Not for reading chain state: RpcClient (JsonRpc.h) does that.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Callable.h"

namespace wallet {

inline constexpr std::int64_t kMainChainId = 2020;  // the main network
inline constexpr std::int64_t kTestChainId = 2021;  // the test network

// Which chain, and where its RPC address is.
struct NetworkSettings {
  enum class Network { Main, Test };
  Network network = Network::Test;
  std::int64_t chainId = kTestChainId;
  std::string rpcUrl;  // http:// or https://

  // The main network (chain 2020) at `rpcUrl`.
  static NetworkSettings Main(std::string rpcUrl) { return {Network::Main, kMainChainId, std::move(rpcUrl)}; }
  // The test network (chain 2021) at `rpcUrl`.
  static NetworkSettings Test(std::string rpcUrl) { return {Network::Test, kTestChainId, std::move(rpcUrl)}; }
};

// Set-up for the application talking to a network's RPC address.
struct AppSetup {
  std::string clientId;          // the application's client identifier
  std::string deepLinkCallback;  // where a wallet application returns to the game
  NetworkSettings network;
  double requestTimeoutSeconds = 60;  // a request without an answer by then is answered 4900
};

// Set-up for a wallet hub on this device, reached on loopback.
struct HubSetup {
  std::string sessionId;  // the hub's session identifier (sent as a header, never logged)
  int port = 0;           // 1 .. 65535
  double requestTimeoutSeconds = 300;  // the player confirms on the hub, which may take a while
};

class Wallet {
 public:
  // Called with the request's state and the raw response text.
  using ResponseListener = core::Callable<void(const std::string& state, const std::string& response)>;

  Wallet();
  ~Wallet();
  Wallet(const Wallet&) = delete;
  Wallet& operator=(const Wallet&) = delete;

  // The process's wallet, made on first use.
  static Wallet& Instance();

  // [SECTION] Set-up
  // Sets up for a network; std::logic_error when set up already, std::invalid_argument for an
  // empty RPC address or a chain identifier below 1.
  void Setup(AppSetup setup);
  // Sets up for a wallet hub; std::logic_error when set up already, std::invalid_argument for an
  // empty session identifier or a port outside 1 .. 65535.
  void Setup(HubSetup setup);
  // Forgets the set-up, the accounts and the connection; requests already sent are still
  // answered. Nothing when not set up.
  void Cleanup();
  bool IsSetUp() const;
  // Whether an authorisation was answered with at least one account since the set-up.
  bool IsConnected() const;
  // The accounts of the last successful authorisation ("0x" texts as the wallet sent them).
  const std::vector<std::string>& Accounts() const;
  // The scope of the last authorisation request (eth_requestAccounts carries none on the wire).
  const std::string& Scope() const;
  // The chain of the set-up; none for a hub, whose chain is the hub's.
  std::optional<std::int64_t> ChainId() const;
  // The set-up's client identifier and deep-link callback ("" for a hub).
  const std::string& ClientId() const;
  const std::string& DeepLinkCallback() const;

  // [SECTION] Requests: each returns the new state text; the answer comes as a response event.
  // Asks the wallet for its accounts (eth_requestAccounts).
  std::string RequestAuthorization(std::string_view scope);
  // Signs a message (personal_sign): a "0x" hex text is signed as its bytes, any other text as
  // its UTF-8 bytes.
  std::string PersonalSign(std::string_view message, std::string_view from);
  // Signs EIP-712 typed data given as a JSON text (eth_signTypedData_v4).
  std::string SignTypedData(std::string_view typedDataJson, std::string_view from);
  // Sends `value` (wei; decimal or "0x" hex) of the native token to `to`.
  std::string SendNativeToken(std::string_view to, std::string_view value, std::string_view from);
  // Sends a transaction with call data ("0x" hex, "" for none) and value to `to`.
  std::string SendTransaction(std::string_view to, std::string_view data, std::string_view value,
                              std::string_view from);
  // Calls a contract function by its signature ("transfer(address,uint256)") with parameters as
  // a JSON array text, the call data encoded by the contract ABI rules (Abi.h).
  std::string WriteContract(std::string_view contract, std::string_view signature, std::string_view parametersJson,
                            std::string_view value, std::string_view from);

  // [SECTION] Response event
  void AddResponseListener(ResponseListener listener);
  // Removes the first listener equal to `listener` (same target and method).
  void RemoveResponseListener(const ResponseListener& listener);

  struct Core;

 private:
  std::shared_ptr<Core> _core;
};

// A fresh random GUID text ("8-4-4-4-12" lower-case hex, version 4).
std::string NewGuid();

}  // namespace wallet
