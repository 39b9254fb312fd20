// Host mode's requests for the package's own files (the version file in memory, manifests to a
// file) through the web layer, and the time stamp that keeps caches from answering them.
//
// Main thread only (the web client's transfers report there).
#include <chrono>

#include "platform/assets/Internal.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

namespace assets::detail {

namespace {

// The fetch has two states told apart by `_transfer`: with one, each answer comes from the
// transfer; without one, the request never started and `_error` holds the reason.
class WebTextFetch final : public TextFetch {
 public:
  explicit WebTextFetch(std::shared_ptr<web::Transfer> transfer) : _transfer(std::move(transfer)) {}
  explicit WebTextFetch(std::string error) : _error(std::move(error)) {}

  // A fetch without a transfer is done at once, so a caller that polls meets the failure on its
  // first check instead of waiting.
  bool IsDone() override { return !_transfer || _transfer->IsDone(); }
  bool Ok() const override { return _transfer && _transfer->GetOutcome() == web::Outcome::Success; }
  // Without a transfer this returns the error text, not content, so check Ok() before using the
  // body.
  const std::string& Body() const override { return _transfer ? _transfer->Body() : _error; }
  std::string Error() const override {
    if (!_transfer) return _error;
    // Gives "<url>: <outcome>", and adds " (<detail>)" only when the transfer has an error text.
    return _transfer->Url() + ": " + std::string(_transfer->OutcomeText()) +
           (_transfer->Error().empty() ? "" : " (" + _transfer->Error() + ")");
  }

 private:
  std::shared_ptr<web::Transfer> _transfer;
  std::string _error;
};

}  // namespace

std::shared_ptr<TextFetch> FetchText(const std::string& url, int timeoutSeconds, std::uint64_t maxBytes,
                                     const std::filesystem::path& file) {
  auto* client = web::Client::Current();
  if (!client) return std::make_shared<WebTextFetch>(std::string("no web client for ") + url);
  web::Request request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.maxBodyBytes = maxBytes;
  request.webOnly = true;
  if (!file.empty()) {
    // On the storage, not in memory; the file never grows past the cap.
    request.file = web::FileTarget{file, false, maxBytes};
    request.maxBodyBytes = web::kNoBodyLimit;
  }
  try {
    return std::make_shared<WebTextFetch>(client->Send(std::move(request)));
  } catch (const std::exception& e) {
    engine::Log::Error("assets: " + url + " is refused: " + e.what());
    return std::make_shared<WebTextFetch>(url + ": " + e.what());
  }
}

std::string WithTimeStamp(const std::string& url) {
  const auto* engine = engine::Engine::Current();
  // The engine's clock is used when there is an engine, the system clock otherwise; both are cut
  // to whole milliseconds.
  const long long ms = engine ? std::chrono::duration_cast<std::chrono::milliseconds>(engine->GetClock().UtcNow()).count()
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  // The stamp joins a query that is already there: at 1500 ms "a.txt" becomes "a.txt?t=1500" and
  // "a.txt?v=2" becomes "a.txt?v=2&t=1500".
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(ms);
}

}  // namespace assets::detail
