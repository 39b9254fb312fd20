#include "platform/wallet/Wallet.h"

#include <openssl/rand.h>

#include <functional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/Result.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Signal.h"
#include "platform/engine/Task.h"
#include "platform/wallet/Abi.h"
#include "platform/wallet/Encoding.h"
#include "platform/wallet/JsonRpc.h"

namespace wallet {

using nlohmann::json;

// The state shared by the wallet and its pending requests. `session` is present exactly while the
// wallet is set up; the listeners lie outside it and so outlast a Cleanup.
struct Wallet::Core {
  struct Session {
    std::shared_ptr<RpcClient> rpc;
    // Empty for a hub, in which case transactions carry no chainId.
    std::optional<std::int64_t> chainId;
    std::string clientId;
    std::string deepLinkCallback;
  };
  std::optional<Session> session;
  std::uint64_t generation = 0;  // counts set-ups, so a late answer cannot connect a newer one
  bool connected = false;
  std::vector<std::string> accounts;
  std::string scope;
  engine::Signal<const std::string&, const std::string&> responses;

  // Every listener hears the answer: one that throws is logged, and the others still hear it.
  void Emit(const std::string& state, const std::string& response) {
    responses.InvokeEach(
        [](std::exception_ptr error) {
          // Rethrowing is the way to reach the message; the second handler takes thrown objects
          // that are not std::exception.
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            engine::Log::Error(std::string("wallet: a response listener failed: ") + e.what());
          } catch (...) {
            engine::Log::Error("wallet: a response listener failed");
          }
        },
        state, response);
  }
};

namespace {

// What a request sends: a method and its parameters.
struct Call {
  std::string method;
  json params;
  // Tells Exchange to read the result as the account list and to update the connection.
  bool authorization = false;
};

// The getters return references, so without a session they need a string that outlives the call.
const std::string kEmpty;

// The address as sent ("0x" + lower-case hex); `role` names it in the refusal.
std::string AddressParam(std::string_view text, const char* role) {
  const auto address = ParseAddress(text);
  if (!address) throw InvalidInput(std::string(role) + ": " + address.error());
  return ToHex(*address);
}

std::string ValueParam(std::string_view text) {
  const auto quantity = ParseQuantity(text);
  if (!quantity) throw InvalidInput("invalid value: " + quantity.error());
  return ToQuantity(*quantity);
}

// A transaction object; the addresses and the value are read before `data()` runs, so a refusal
// names the first fault in the order the call lists them.
json Transaction(const Wallet::Core& core, std::string_view to, const char* toRole,
                 const std::function<std::string()>& data, std::string_view value, std::string_view from) {
  json tx = {{"from", AddressParam(from, "sender")}, {"to", AddressParam(to, toRole)}, {"value", ValueParam(value)}};
  if (std::string callData = data(); !callData.empty()) tx["data"] = std::move(callData);
  // The chain identifier was checked positive at set-up, so its decimal text is a quantity.
  if (core.session->chainId) tx["chainId"] = ToQuantity(ParseQuantity(std::to_string(*core.session->chainId)).value());
  return tx;
}

// Hands an answer made here to the listeners in the next frame, never inside the request call.
void PostAnswer(const std::shared_ptr<Wallet::Core>& core, std::string state, std::string response) {
  // The texts are moved into the task because the request has returned by the time it runs. The
  // weak pointer drops the answer if the wallet is gone by then.
  engine::Engine::Instance().MainQueue().Post(
      [weak = std::weak_ptr<Wallet::Core>(core), state = std::move(state), response = std::move(response)] {
        if (auto c = weak.lock()) c->Emit(state, response);
      });
}

// The accounts of an authorisation result: a list of addresses, each as ParseAddress reads them
// (20 bytes of hex, checksummed when in mixed case); an error naming the first that is not one.
core::Result<std::vector<std::string>> AccountsOf(const json& result) {
  if (!result.is_array()) return core::Error("the accounts are not a list: " + result.dump().substr(0, 100));
  std::vector<std::string> accounts;
  for (const auto& account : result) {
    if (!account.is_string()) return core::Error("an account is not an address text: " + account.dump().substr(0, 100));
    const std::string& text = account.get_ref<const std::string&>();
    // The refusal names the text and what is wrong with it.
    if (const auto address = ParseAddress(text); !address) return core::Error(address.error());
    accounts.push_back(text);
  }
  return accounts;
}

// Sends one call and hands its answer on; owns itself until the answer is in.
engine::Task<void> Exchange(std::weak_ptr<Wallet::Core> weak, std::shared_ptr<RpcClient> rpc, std::string state,
                            Call call, std::uint64_t generation) {
  const std::string method = call.method;
  RpcReply reply = co_await rpc->Call(std::move(call.method), std::move(call.params));
  auto core = weak.lock();
  if (!core) co_return;
  if (!reply.ok) engine::Log::Warning("wallet: " + method + " answered with error " + std::to_string(reply.errorCode));
  std::vector<std::string> accounts;
  if (call.authorization && reply.ok) {
    if (auto read = AccountsOf(reply.result)) {
      accounts = std::move(read).value();
    } else {
      // An answer the game cannot use connects nothing; the game hears why instead.
      engine::Log::Error("wallet: the authorisation answer is refused: " + read.error());
      reply.ok = false;
      reply.raw = ErrorResponse(std::nullopt, kInternalError, read.error());
    }
  }
  if (call.authorization && core->session && core->generation == generation) {
    core->accounts = reply.ok ? std::move(accounts) : std::vector<std::string>{};
    core->connected = !core->accounts.empty();
  }
  core->Emit(state, reply.raw);
}

// Starts a request: a new state, then either the call (built by `build`, which may refuse the
// input) or an error answer.
std::string Begin(const std::shared_ptr<Wallet::Core>& core, const std::function<Call()>& build) {
  // Made before any check, so a refused request also has a state under which its error arrives.
  std::string state = NewGuid();
  if (!core->session) {
    PostAnswer(core, state, ErrorResponse(std::nullopt, kDisconnected, "the wallet is not set up"));
    return state;
  }
  Call call;
  try {
    // Runs before Begin returns, which is why the request methods may capture their string views
    // by reference.
    call = build();
  } catch (const InvalidInput& e) {
    engine::Log::Warning(std::string("wallet: request refused: ") + e.what());
    PostAnswer(core, state, ErrorResponse(std::nullopt, kInvalidParams, e.what()));
    return state;
  }
  // The generation is taken now, at sending, so that Exchange can tell whether the set-up has
  // changed by the time the answer comes.
  Exchange(core, core->session->rpc, state, std::move(call), core->generation);  // runs on by itself
  return state;
}

}  // namespace

std::string NewGuid() {
  std::array<std::uint8_t, 16> bytes;
  // OpenSSL's generator, seeded from the system and safe on any thread.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("wallet: the system gives no random bytes for a request id");
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string hex = ToHex(bytes).substr(2);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Wallet::Wallet() : _core(std::make_shared<Core>()) {}
Wallet::~Wallet() = default;

Wallet& Wallet::Instance() {
  static Wallet wallet;
  return wallet;
}

void Wallet::Setup(AppSetup setup) {
  // The checks come before any change, so a refused set-up leaves the current state as it was.
  if (_core->session) throw std::logic_error("the wallet is set up already: clean up before setting up again");
  if (setup.network.rpcUrl.empty()) throw std::invalid_argument("wallet set-up: the RPC address is empty");
  if (setup.network.chainId < 1) throw std::invalid_argument("wallet set-up: the chain identifier must be positive");
  _core->session = Core::Session{
      std::make_shared<RpcClient>(setup.network.rpcUrl, web::Headers{}, setup.requestTimeoutSeconds),
      setup.network.chainId, std::move(setup.clientId), std::move(setup.deepLinkCallback)};
  // Marks answers to requests from an earlier set-up as out of date for Exchange.
  ++_core->generation;
  engine::Log::Info("wallet: set up for chain " + std::to_string(setup.network.chainId));
}

void Wallet::Setup(HubSetup setup) {
  if (_core->session) throw std::logic_error("the wallet is set up already: clean up before setting up again");
  if (setup.sessionId.empty()) throw std::invalid_argument("wallet set-up: the hub session identifier is empty");
  if (setup.port < 1 || setup.port > 65535) throw std::invalid_argument("wallet set-up: the hub port is out of range");
  web::Headers headers{{"Wallet-Session", std::move(setup.sessionId)}};
  // No chain is stored, so the hub's transactions go out without a chainId.
  _core->session = Core::Session{
      std::make_shared<RpcClient>("http://127.0.0.1:" + std::to_string(setup.port) + "/", std::move(headers),
                                  setup.requestTimeoutSeconds),
      std::nullopt, "", ""};
  ++_core->generation;
  engine::Log::Info("wallet: set up for the hub on port " + std::to_string(setup.port));
}

// The generation and the listeners stay. Requests in flight hold their own client and still emit
// their answers, but without a session they no longer change the accounts.
void Wallet::Cleanup() {
  _core->session.reset();
  _core->connected = false;
  _core->accounts.clear();
  _core->scope.clear();
}

bool Wallet::IsSetUp() const { return _core->session.has_value(); }
bool Wallet::IsConnected() const { return _core->connected; }
// Refers to the live list, which a Cleanup or the next authorisation answer changes; copy it to
// keep it.
const std::vector<std::string>& Wallet::Accounts() const { return _core->accounts; }
const std::string& Wallet::Scope() const { return _core->scope; }
std::optional<std::int64_t> Wallet::ChainId() const {
  return _core->session ? _core->session->chainId : std::nullopt;
}
// With a session, the reference points into it and ends with Cleanup; the same holds for the
// deep-link callback.
const std::string& Wallet::ClientId() const { return _core->session ? _core->session->clientId : kEmpty; }
const std::string& Wallet::DeepLinkCallback() const {
  return _core->session ? _core->session->deepLinkCallback : kEmpty;
}

std::string Wallet::RequestAuthorization(std::string_view scope) {
  return Begin(_core, [&] {
    // Stored inside the builder, so a request made before set-up leaves the old scope in place.
    _core->scope = std::string(scope);
    return Call{"eth_requestAccounts", json::array(), true};
  });
}

std::string Wallet::PersonalSign(std::string_view message, std::string_view from) {
  return Begin(_core, [&] {
    const auto bytes = ParseHex(message);
    const std::string data =
        bytes ? ToHex(*bytes) : ToHex(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    return Call{"personal_sign", json::array({data, AddressParam(from, "signer")})};
  });
}

std::string Wallet::SignTypedData(std::string_view typedDataJson, std::string_view from) {
  return Begin(_core, [&] {
    const std::string signer = AddressParam(from, "signer");
    // Parsed without exceptions, so broken JSON ends in the refusal below, which Begin turns into
    // an error answer.
    json typed = json::parse(typedDataJson, nullptr, false);
    if (!typed.is_object()) throw InvalidInput("typed data is not a JSON object");
    // Only the presence of the four members is checked here, not their contents.
    for (const char* key : {"types", "primaryType", "domain", "message"})
      if (!typed.contains(key)) throw InvalidInput(std::string("typed data has no \"") + key + "\"");
    return Call{"eth_signTypedData_v4", json::array({signer, std::move(typed)})};
  });
}

std::string Wallet::SendNativeToken(std::string_view to, std::string_view value, std::string_view from) {
  return Begin(_core, [&] {
    return Call{"eth_sendTransaction",
                json::array({Transaction(*_core, to, "receiver", [] { return std::string(); }, value, from)})};
  });
}

std::string Wallet::SendTransaction(std::string_view to, std::string_view data, std::string_view value,
                                    std::string_view from) {
  return Begin(_core, [&] {
    const auto callData = [&]() -> std::string {
      if (data.empty()) return {};
      const auto bytes = ParseHex(data);
      if (!bytes) throw InvalidInput("invalid call data: " + bytes.error());
      return ToHex(*bytes);
    };
    return Call{"eth_sendTransaction", json::array({Transaction(*_core, to, "target", callData, value, from)})};
  });
}

std::string Wallet::WriteContract(std::string_view contract, std::string_view signature,
                                  std::string_view parametersJson, std::string_view value, std::string_view from) {
  return Begin(_core, [&] {
    // Encoding is put off in the same way: a bad contract address or value is named before a fault
    // in the signature or parameters.
    const auto callData = [&] { return abi::EncodeCallHex(signature, parametersJson); };
    return Call{"eth_sendTransaction", json::array({Transaction(*_core, contract, "contract", callData, value, from)})};
  });
}

// Listeners belong to Core rather than to the session, so they need not be added again after a
// Cleanup and a new Setup.
void Wallet::AddResponseListener(ResponseListener listener) { _core->responses.AddListener(std::move(listener)); }

void Wallet::RemoveResponseListener(const ResponseListener& listener) { _core->responses.RemoveListener(listener); }

}  // namespace wallet
