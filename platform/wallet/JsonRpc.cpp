/*
 * Builds JSON-RPC 2.0 requests, posts them through the current web client and turns what comes
 * back into an RpcReply. RpcClient::Call numbers and sends the request, waits for the transfer and
 * gives the body to ReadAnswer, which accepts it only as an answer to that same id. Where nothing
 * usable arrives, Failure makes a reply whose raw text comes from ErrorResponse, so a caller can
 * pass `raw` on in either case.
 */
#include "platform/wallet/JsonRpc.h"

#include <stdexcept>
#include <utility>

#include "platform/web/Client.h"
#include "platform/web/Transfer.h"

namespace wallet {

namespace {

RpcReply Failure(std::optional<std::uint64_t> id, std::int64_t code, std::string message) {
  RpcReply reply;
  reply.errorCode = code;
  reply.raw = ErrorResponse(id, code, message);
  // Moved last, because ErrorResponse above still reads the message.
  reply.errorMessage = std::move(message);
  return reply;
}

// The reply of an answer body, or nullopt when the body is not a JSON-RPC answer to call `id`.
std::optional<RpcReply> ReadAnswer(std::uint64_t id, const std::string& body) {
  // With exceptions off, text that is not JSON gives a discarded value, which the object check
  // turns down.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || answer.value("jsonrpc", "") != "2.0") return std::nullopt;
  const auto idField = answer.find("id");
  // For call 7, an answer whose id is "7", null or 8 is refused.
  if (idField == answer.end() || !idField->is_number_unsigned() || idField->get<std::uint64_t>() != id)
    return std::nullopt;
  RpcReply reply;
  reply.raw = body;
  // The presence of "result" decides, so a null result still counts as success.
  if (const auto result = answer.find("result"); result != answer.end()) {
    reply.ok = true;
    reply.result = *result;
    return reply;
  }
  const auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return std::nullopt;
  const auto code = error->find("code");
  const auto message = error->find("message");
  // A missing or non-integer code becomes kInternalError here, while `raw` keeps the node's own
  // text.
  reply.errorCode = code != error->end() && code->is_number_integer() ? code->get<std::int64_t>() : kInternalError;
  reply.errorMessage = message != error->end() && message->is_string() ? message->get<std::string>() : "";
  return reply;
}

}  // namespace

std::string ErrorResponse(std::optional<std::uint64_t> id, std::int64_t code, std::string_view message) {
  nlohmann::json answer = {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", code}, {"message", message}}}};
  // Without an id the field stays null.
  if (id) answer["id"] = *id;
  // Messages may quote input that is not UTF-8; such bytes are replaced rather than refused.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RpcClient::RpcClient(std::string url, web::Headers headers, double timeoutSeconds)
    : _url(std::move(url)), _headers(std::move(headers)), _timeoutSeconds(timeoutSeconds),
      _nextId(std::make_shared<std::uint64_t>(1)) {}

engine::Task<RpcReply> RpcClient::Call(std::string method, nlohmann::json params) {
  // Everything the call needs is taken before the first suspension: the client may be gone when
  // the answer arrives.
  const std::uint64_t id = (*_nextId)++;
  web::Request request;
  request.method = "POST";
  request.url = _url;
  request.headers = _headers;
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeoutSeconds = _timeoutSeconds;
  request.body = nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}, {"params", std::move(params)}}
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  web::Client* client = web::Client::Current();
  if (!client) co_return Failure(id, kDisconnected, "no web client to reach the node");
  std::shared_ptr<web::Transfer> transfer;
  std::string refused;
  try {
    transfer = client->Send(std::move(request));
  } catch (const std::invalid_argument& e) {
    refused = e.what();
  }
  if (!transfer) co_return Failure(id, kDisconnected, "the RPC address cannot be used: " + refused);

  web::Transfer& done = co_await transfer;
  // The body is tried before the outcome and the status, so a JSON-RPC error sent with an HTTP
  // error status still reaches the caller as the node wrote it.
  if (!done.Body().empty()) {
    if (auto reply = ReadAnswer(id, done.Body())) co_return std::move(*reply);
  }
  if (done.GetOutcome() == web::Outcome::ConnectionError)
    co_return Failure(id, kDisconnected, "the node cannot be reached: " + done.Error());
  co_return Failure(id, kInternalError,
                    "the node's answer is not a JSON-RPC answer to this call (HTTP status " +
                        std::to_string(done.StatusCode()) + ")");
}

}  // namespace wallet
