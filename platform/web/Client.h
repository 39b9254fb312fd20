// web::Client: runs requests on I/O threads (curl multi) and delivers results on the main thread.
//
// Requests run in one of two lanes (web::Lane), each an I/O thread with its own connections and
// limits, so background requests never hold what a foreground request needs. Every time limit of a
// request counts from Send(), also while it waits for a slot or a connection.
//
// A program makes one Client beside its engine, after the engine and before its first request,
// and destroys it before the engine (the client posts into the engine's main-thread queue):
//
//   engine::Engine engine;
//   web::Client web(engine.MainQueue(), {.caFile = settings.caFile});
//
// Client::Instance() is the client that exists now, as Engine::Instance() is the engine. Send()
// and every other member are for the main thread; transfers run on the I/O threads; progress,
// completions and the observers reach the main thread through the queue, drained at the start of
// each frame. HTTPS always verifies the server's certificate and host name, against the system's
// trusted certificates plus those of the optional CA file; verification is never switched off.
//
// Destroying the client stops its I/O threads and ends every unfinished transfer as
// ConnectionError (observers are told, as of every request that ends), so nothing that awaits
// one stays suspended forever.
//
// Not for: blocking requests (there are none), or use from other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/MainThreadQueue.h"
#include "platform/web/Request.h"
#include "platform/web/Transfer.h"

namespace web {

// The default per-host connection cap of the foreground lane: at least as many as the content
// download runs at once, so its files never queue behind each other for a connection.
inline constexpr std::size_t kDefaultMaxPerHost = 16;

struct ClientOptions {
  // The foreground lane (web::Lane::Foreground).
  std::size_t maxConcurrent = 0;                 // transfers running at once; 0 = no limit (more
                                                 // wait by priority)
  std::size_t maxPerHost = kDefaultMaxPerHost;   // connections open to one host; more transfers
                                                 // queue for them and reuse them; 0 = no limit
  std::filesystem::path caFile{};  // extra trusted certificates (PEM); empty = the system's only
  // The User-Agent of every request that does not name its own; empty: curl sends none.
  std::string userAgent{};
  // The background lane (web::Lane::Background), with connections of its own: however many of
  // its requests hang, the foreground keeps all of its connections.
  std::size_t backgroundMaxConcurrent = 4;
  std::size_t backgroundMaxPerHost = 2;
};

// What an observer learns about every finished request; never the bodies.
struct RequestRecord {
  std::string method;
  std::string url;
  long status = 0;
  Outcome outcome = Outcome::ConnectionError;
};

class Client {
 public:
  explicit Client(engine::MainThreadQueue& queue, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The client that exists now; throws std::logic_error when there is none (Current() asks).
  static Client& Instance();
  // The client that exists now, or nullptr: for code that works without a client too.
  static Client* Current();

  // Starts `request`; throws std::invalid_argument (see Validate) when it cannot be sent.
  std::shared_ptr<Transfer> Send(Request request);

  // While a SendBatch lives, what Send() starts reaches the I/O threads when the batch ends, all
  // of it in one hand-over per lane (one lock, at most one wake-up of the thread), not one each:
  // for a caller that sends many requests in a row. Transfers behave as ever meanwhile (an abort
  // takes the request out of the batch). Batches may nest; the outermost hands over. A batch
  // ends before its client.
  class SendBatch {
   public:
    explicit SendBatch(Client& client);
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

   private:
    Client& _client;
  };

  // Replaces the extra trusted certificates for transfers started from now on. Returns false (and
  // logs a warning) when the file cannot be read or holds no certificate; the system's trusted
  // certificates apply alone then. An empty path clears them.
  bool SetCaFile(const std::filesystem::path& caFile);

  using ObserverId = std::uint64_t;
  // Calls `observer` on the main thread for every request that ends, before its waiters resume.
  ObserverId AddObserver(std::function<void(const RequestRecord&)> observer);
  void RemoveObserver(ObserverId id);

  // Transfers sent and not yet done.
  std::size_t InFlight() const;

  // The foreground lane's cap on connections to one host (0 = no limit): a caller that runs
  // transfers to one host side by side runs at most this many, so none of them waits for a
  // connection that another holds (its time limits would run meanwhile).
  std::size_t MaxPerHost() const;

 private:
  struct Core;
  std::shared_ptr<Core> _core;
};

}  // namespace web
