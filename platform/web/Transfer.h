// web::Transfer: one request in flight and, once done, its answer.
//
// web::Client::Send makes a Transfer and runs the request on the client's I/O thread. Everything
// a Transfer holds is read and changed on the main thread only: the I/O thread posts progress
// and the final answer through the engine's main-thread queue, so a Transfer changes only while
// the queue drains at the start of a frame.
//
// Waiting for it:
//   co_await transfer;          in an engine::Task (a std::shared_ptr<Transfer> or a Transfer&):
//                               resumes on the main thread when it is done, yields the Transfer
//   co_await transfer;          in an engine::Routine: polled once per frame (IsDone())
//   OnCompleted(callback)       a completion notification
// Not for: reading from other threads, or reuse: one Transfer is one request.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Request.h"

namespace web {

namespace detail {
struct TransferAccess;  // the client's way to make, advance and finish transfers
}

// What the I/O thread reports when a request ends.
struct Answer {
  Outcome outcome = Outcome::ConnectionError;
  long statusCode = 0;                  // 0 when no HTTP answer arrived (and for file://)
  std::string error{};                  // empty for Success
  std::string body{};                   // in memory (also for an error status with a file target)
  Headers headers{};                    // of the last answer (after redirects)
  std::uint64_t downloadedBytes = 0;    // body bytes received by this transfer
  int fileError = 0;                    // errno of a failed open or write of the file target
};

class Transfer {
 public:
  using CompletedCallback = std::function<void(Transfer&)>;

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  const std::string& Method() const { return _method; }
  const std::string& Url() const { return _url; }

  // True once the request has ended (whatever its outcome).
  bool IsDone() const { return _done; }
  // InProgress until done.
  Outcome GetOutcome() const { return _answer.outcome; }
  // The outcome's name.
  std::string_view OutcomeText() const { return OutcomeName(_answer.outcome); }
  // The HTTP status of the answer; 0 without one.
  long StatusCode() const { return _answer.statusCode; }
  // What went wrong, for any outcome but Success; empty otherwise.
  const std::string& Error() const { return _answer.error; }
  // The answer body in memory (empty when it went to a file target).
  const std::string& Body() const { return _answer.body; }
  // Answer headers in the order received.
  const Headers& ResponseHeaders() const { return _answer.headers; }
  // The last answer header of that name, matched regardless of case.
  std::optional<std::string> ResponseHeader(std::string_view name) const;
  // Body bytes received so far.
  std::uint64_t DownloadedBytes() const { return _answer.downloadedBytes; }
  // Why the file target could not be written (an errno: ENOSPC, EROFS, ...; EFBIG when the answer
  // was larger than the target's maxSize); 0 when it could, or there is none.
  int FileError() const { return _answer.fileError; }
  // Body bytes announced by the server, when it announced them.
  std::optional<std::uint64_t> ExpectedBytes() const { return _expectedBytes; }
  // 0 to 1: received of announced bytes; 0 while unknown; 1 once done.
  double DownloadProgress() const;

  // Calls `callback` on the main thread when the transfer is done; at once when it already is.
  void OnCompleted(CompletedCallback callback);
  // Calls `observer` on the main thread whenever more body bytes are reported (not once done), so
  // that a caller with many transfers follows those that move instead of asking each one. One
  // observer per transfer: a later call replaces it.
  void OnProgress(std::function<void(Transfer&)> observer) { _progressObserver = std::move(observer); }
  // Stops the request: it ends now as ConnectionError "Request aborted". No effect once done.
  void Abort();

  // For routines awaiting the transfer: the transfer itself.
  const Transfer& Result() const { return *this; }

  // Awaiting in a Task.
  bool await_ready() const noexcept { return _done; }
  void await_suspend(std::coroutine_handle<> awaiting);
  Transfer& await_resume() noexcept { return *this; }

 private:
  friend struct detail::TransferAccess;
  struct Key {};  // only the client makes transfers

 public:
  Transfer(Key, std::uint64_t id, std::string method, std::string url, std::function<void(std::uint64_t)> abort);

 private:
  void Progress(std::uint64_t downloaded, std::optional<std::uint64_t> expected);
  // Keeps `callback` for the end, after those kept before.
  void Keep(CompletedCallback callback);
  void Finish(Answer answer);

  std::uint64_t _id;
  std::string _method;
  std::string _url;
  std::function<void(std::uint64_t)> _abort;  // tells the client's I/O thread to drop the request
  Answer _answer{Outcome::InProgress};
  std::optional<std::uint64_t> _expectedBytes;
  // The first callback has a place of its own: most transfers have one, and a vector for it
  // would be an allocation per transfer. The others follow it in the order they came.
  CompletedCallback _callback;
  std::vector<CompletedCallback> _callbacks;
  std::function<void(Transfer&)> _progressObserver;
  bool _done = false;
};

// Awaits a shared transfer in a Task, keeping it alive while awaited.
struct TransferAwaiter {
  std::shared_ptr<Transfer> transfer;
  bool await_ready() const noexcept { return transfer->IsDone(); }
  void await_suspend(std::coroutine_handle<> awaiting) { transfer->await_suspend(awaiting); }
  Transfer& await_resume() const noexcept { return *transfer; }
};
inline TransferAwaiter operator co_await(std::shared_ptr<Transfer> transfer) { return {std::move(transfer)}; }

}  // namespace web
