/*
 * Runs HTTP requests as coroutines and returns each outcome as a Result. Both forms of Post end in
 * Send, which hands the request to the current web client, suspends on GetAwaiter until the
 * transfer completes and then copies out status, outcome text and body. The looping Post awaits
 * the plain one for each attempt and pauses in between through Delay, which an engine routine
 * completes.
 */
#include "shell/net/WebRequest.h"

#include <stdexcept>
#include <utility>

#include "platform/core/Lifetime.h"
#include "platform/core/Utf8.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"
#include "platform/web/Client.h"

namespace {

// The host of the routines that time the pauses between attempts; it lives as long as the process.
const core::Lifetime& DelayHost() {
  static const core::Lifetime host;
  return host;
}

// `done` is a copy that shares its state with the one Delay returns, so setting it here resumes
// whoever awaits that one.
engine::Routine CompleteAfter(engine::AsyncResult<std::monostate> done, double seconds) {
  co_await engine::WaitRealSeconds{seconds};
  done.Set({});
}

// Completes after `milliseconds` of real time, on the main thread, in the frame the time is over.
engine::AsyncResult<std::monostate> Delay(std::uint16_t milliseconds) {
  engine::AsyncResult<std::monostate> done;
  // Dividing by 1000.0 keeps fractions: 250 ms becomes 0.25 s, where integer division would give
  // 0.
  engine::Engine::Instance().Routines().Start(CompleteAfter(done, milliseconds / 1000.0), DelayHost().Token(),
                                              &DelayHost());
  return done;
}

}  // namespace

std::string WebRequest::Result::GetText() const {
  if (!data) return {};
  const std::string& bytes = *data;
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // Length 0 marks a malformed byte. Stepping over just that byte keeps the loop moving and
    // saves the valid text after it: 41 FF 42 becomes "A", U+FFFD, "B".
    if (const std::size_t length = core::Utf8SequenceLength(bytes, i)) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";  // U+FFFD for one malformed byte
      ++i;
    }
  }
  return text;
}

engine::Task<WebRequest::Result> WebRequest::Post(std::string url, std::string msg, std::optional<Headers> headers) {
  web::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(msg);
  if (headers) request.headers = std::move(*headers);
  request.stallSeconds = DefaultTimeOutSeconds;
  // Read when the request is built, so a later change of TotalSeconds affects only later requests.
  request.timeoutSeconds = TotalSeconds;
  request.maxBodyBytes = DefaultMaxBodyBytes;
  return Send(std::move(request));
}

engine::Task<WebRequest::Result> WebRequest::Send(web::Request request) {
  web::Client* client = web::Client::Current();
  if (!client) throw std::logic_error("WebRequest.Post: no web client exists");
  // The coroutine holds this shared pointer across the await, so the transfer still exists when
  // its results are read.
  std::shared_ptr<web::Transfer> transfer = client->Send(std::move(request));
  co_await GetAwaiter(transfer);
  Result result;
  result.code = transfer->StatusCode();
  result.message = std::string(transfer->OutcomeText());
  result.data = transfer->Body();
  co_return result;
}

engine::Task<WebRequest::Result> WebRequest::Post(std::string url, std::string msg, std::optional<Headers> headers,
                                                  std::optional<LoopArgs> loopArgs) {
  // Three arguments select the plain overload, so this does not recurse.
  if (!loopArgs) co_return co_await Post(std::move(url), std::move(msg), std::move(headers));
  for (std::uint16_t i = 0;; ++i) {
    // Passes copies, since the next attempt needs the same url, msg and headers.
    Result result = co_await Post(url, msg, headers);
    if (loopArgs->AbortUntil() && loopArgs->AbortUntil()(result)) co_return result;
    // `i` counts repetitions already made: with Count 2 the attempts at i = 0 and 1 are followed
    // by a pause, and i = 2 returns, three attempts in all. With Count 0 this test is skipped, and
    // `i` wrapping from 65535 to 0 does no harm.
    if (loopArgs->Count() != 0 && i >= loopArgs->Count()) co_return result;
    co_await Delay(loopArgs->MsDelay());
  }
}

engine::AsyncResult<std::monostate> WebRequest::GetAwaiter(const std::shared_ptr<web::Transfer>& asyncOp) {
  engine::AsyncResult<std::monostate> source;
  asyncOp->OnCompleted([source](web::Transfer&) mutable { source.Set({}); });
  return source;
}
