// wallet::RpcClient: JSON-RPC 2.0 calls over HTTP POST through the web layer.
//
// One call is one request to the RPC address: {"jsonrpc":"2.0","id":N,"method":...,"params":...}
// with a fresh id per client. Call() is an engine::Task that ends on the main thread with an
// RpcReply: the result, or an error. The reply's `raw` is the response text the wallet hands on:
// the node's answer body as it came when it is a JSON-RPC answer to this call, otherwise a JSON-RPC
// error object made here with one of the codes below (no web client, the node unreachable or
// silent until the time-out, an answer that is not JSON-RPC or answers another id).
//
// Main thread only: a web::Client must exist when Call() runs (web::Client::Current()). Not for
// batches or subscriptions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/engine/Task.h"
#include "platform/web/Request.h"

namespace wallet {

// Error codes of answers made here, beside those the node sends.
inline constexpr std::int64_t kInvalidParams = -32602;  // the request's input was refused; nothing sent
inline constexpr std::int64_t kInternalError = -32603;  // the node's answer was not a JSON-RPC answer
inline constexpr std::int64_t kDisconnected = 4900;     // no node reached (down, silent, not set up)

// How one call ended.
struct RpcReply {
  bool ok = false;             // a result arrived
  nlohmann::json result;       // the result, when ok
  std::int64_t errorCode = 0;  // the error's code, when not ok
  std::string errorMessage;    // the error's message, when not ok
  std::string raw;             // the response text (see above)
};

// A JSON-RPC error answer as a response text: {"jsonrpc":"2.0","id":id or null,"error":{...}}.
std::string ErrorResponse(std::optional<std::uint64_t> id, std::int64_t code, std::string_view message);

class RpcClient {
 public:
  // Calls go to `url` with `headers` added, each ending after `timeoutSeconds` at the latest.
  explicit RpcClient(std::string url, web::Headers headers = {}, double timeoutSeconds = 60);

  // Sends one call; the Task ends with its reply. `params` is an array or an object.
  engine::Task<RpcReply> Call(std::string method, nlohmann::json params);

  const std::string& Url() const { return _url; }

 private:
  std::string _url;
  web::Headers _headers;
  double _timeoutSeconds;
  std::shared_ptr<std::uint64_t> _nextId;  // shared by copies, so ids stay unique per client
};

}  // namespace wallet
