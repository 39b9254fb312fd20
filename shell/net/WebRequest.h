// WebRequest: one HTTP POST with a text body, its outcome handed back as an awaitable Task.
//
// Post() sends the UTF-8 bytes of `msg` exactly, with the given headers in their order, and
// completes with a Result once the answer (or the failure) is in: an HTTP error status, a lost
// connection or an unusable body is a Result naming the outcome, never an error of the task. An
// error raised while building or sending the request (an invalid URL, no web client) fails the
// task with that error. The looping form repeats the request after a pause until its count or
// its AbortUntil says stop. Every request ends when no byte has moved for DefaultTimeOutSeconds
// (also while it waits for a connection), when TotalSeconds have passed since it was sent (an
// answer that drips a byte at a time), or when its answer passes DefaultMaxBodyBytes: a server
// that never answers, or never finishes, yields a ConnectionError result, never a task that waits
// forever. Send()
// takes a web::Request whose limits and lane the caller sets (the analytics reports use it).
//
// Main thread only: call it there; every await resumes there. Several calls may be in flight at
// once and share nothing. It needs the process's web::Client (web::Client::Current()).
//
// Not for: blocking requests, or requests other than a POST of text (use web::Client for those).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/engine/AsyncResult.h"
#include "platform/engine/Task.h"
#include "platform/web/Request.h"
#include "platform/web/Transfer.h"

class WebRequest {
 public:
  // Request headers, sent in this order.
  using Headers = web::Headers;
  // Post's requests end after this many seconds without a byte.
  static constexpr double DefaultTimeOutSeconds = 30;
  // The default of TotalSeconds.
  static constexpr double DefaultTotalSeconds = 60;
  // Post's requests end this many seconds after they were sent, however their answer keeps
  // coming (0 = no total bound). Main thread only, like every member; a game may set its own.
  static inline double TotalSeconds = DefaultTotalSeconds;
  // Post's requests end when their answer body is longer.
  static constexpr std::uint64_t DefaultMaxBodyBytes = 4u << 20;

  // The outcome of one request.
  struct Result {
    long code = 0;                    // HTTP status of the answer; 0 when no answer arrived
    std::string message;              // "Success", "ConnectionError", "ProtocolError" or "DataProcessingError"
    std::optional<std::string> data;  // the answer body as received (bytes)

    // `data` decoded as UTF-8 (a malformed sequence becomes U+FFFD); empty when there is none.
    std::string GetText() const;
  };

  // How to repeat a request; fixed once made.
  class LoopArgs {
   public:
    // `count` repetitions after the first attempt (0 = no limit), `msDelay` milliseconds between
    // attempts, and `abortUntil`, which stops the loop as soon as it returns true for a result.
    LoopArgs(std::uint16_t count, std::uint16_t msDelay, std::function<bool(const Result&)> abortUntil = nullptr)
        : _count(count), _msDelay(msDelay), _abortUntil(std::move(abortUntil)) {}

    std::uint16_t Count() const { return _count; }
    std::uint16_t MsDelay() const { return _msDelay; }
    const std::function<bool(const Result&)>& AbortUntil() const { return _abortUntil; }

   private:
    std::uint16_t _count;
    std::uint16_t _msDelay;
    std::function<bool(const Result&)> _abortUntil;
  };

  // Sends one POST of `msg` to `url` with `headers` (or none), with the default limits.
  static engine::Task<Result> Post(std::string url, std::string msg, std::optional<Headers> headers = std::nullopt);
  // Sends `request` as it is (method, limits and lane included) and completes with its Result.
  static engine::Task<Result> Send(web::Request request);
  // Sends it as `loopArgs` says (once when none) and completes with the last attempt's Result.
  // With Count 0 and no AbortUntil the loop never ends: give at least one of the two.
  static engine::Task<Result> Post(std::string url, std::string msg, std::optional<Headers> headers,
                                   std::optional<LoopArgs> loopArgs);

  // A one-shot result that completes (with no value) when `asyncOp` reports completion; at once
  // when it is already done.
  static engine::AsyncResult<std::monostate> GetAwaiter(const std::shared_ptr<web::Transfer>& asyncOp);
};
