/*
 * Carries a request from progress reports to a single final answer, then runs whatever waits for
 * it. Callbacks and suspended coroutines share one list, which Finish() empties once. Both the
 * regular end and Abort() go through Finish(), and the first to arrive wins: later progress or
 * answers are ignored.
 */
#include "platform/web/Transfer.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace web {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

Transfer::Transfer(Key, std::uint64_t id, std::string method, std::string url,
                   std::function<void(std::uint64_t)> abort)
    : _id(id), _method(std::move(method)), _url(std::move(url)), _abort(std::move(abort)) {}

std::optional<std::string> Transfer::ResponseHeader(std::string_view name) const {
  // Searched from the back, so of repeated headers the last one received is returned.
  for (auto it = _answer.headers.rbegin(); it != _answer.headers.rend(); ++it)
    if (EqualsIgnoringCase(it->first, name)) return it->second;
  return std::nullopt;
}

double Transfer::DownloadProgress() const {
  if (_done) return 1;
  // A zero length would otherwise be divided by. With 512 of 2048 bytes the result is 0.25.
  if (!_expectedBytes || *_expectedBytes == 0) return 0;
  return std::min(1.0, static_cast<double>(_answer.downloadedBytes) / static_cast<double>(*_expectedBytes));
}

void Transfer::OnCompleted(CompletedCallback callback) {
  if (!callback) return;
  if (_done) {
    callback(*this);
    return;
  }
  Keep(std::move(callback));
}

void Transfer::Keep(CompletedCallback callback) {
  if (!_callback && _callbacks.empty())
    _callback = std::move(callback);
  else
    _callbacks.push_back(std::move(callback));
}

void Transfer::Abort() {
  if (_done) return;
  if (_abort) _abort(_id);
  // Finish() replaces the whole answer, so the status and byte count reached so far are passed
  // along.
  Finish(Answer{Outcome::ConnectionError, _answer.statusCode, "Request aborted", {}, {}, _answer.downloadedBytes});
}

void Transfer::await_suspend(std::coroutine_handle<> awaiting) {
  // Keep() does not check _done; await_ready() must have returned false first, or the coroutine
  // would never be resumed.
  Keep([awaiting](Transfer&) { awaiting.resume(); });
}

void Transfer::Progress(std::uint64_t downloaded, std::optional<std::uint64_t> expected) {
  if (_done) return;
  const bool moved = downloaded != _answer.downloadedBytes;
  _answer.downloadedBytes = downloaded;
  // A report without a length keeps the one announced earlier.
  if (expected) _expectedBytes = expected;
  if (moved && _progressObserver) _progressObserver(*this);
}

void Transfer::Finish(Answer answer) {
  if (_done) return;
  // Set before the callbacks run, so an OnCompleted() made inside one is called at once.
  _done = true;
  _abort = nullptr;
  _progressObserver = nullptr;
  _answer = std::move(answer);
  // A callback may add callbacks or drop the last owner of another transfer; run a private list.
  auto first = std::move(_callback);
  _callback = nullptr;
  auto callbacks = std::move(_callbacks);
  _callbacks.clear();
  if (first) first(*this);
  for (auto& callback : callbacks) callback(*this);
}

}  // namespace web
