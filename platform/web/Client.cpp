#include "platform/web/Client.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cassert>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/web/CurlJob.h"
#include "platform/web/CurlLibrary.h"
#include "platform/web/IoLane.h"

namespace web {

namespace detail {

// The one place that makes transfers and changes them (Transfer's members are private to it).
struct TransferAccess {
  static std::shared_ptr<Transfer> Make(std::uint64_t id, const Request& request,
                                        std::function<void(std::uint64_t)> abort) {
    return std::make_shared<Transfer>(Transfer::Key{}, id, request.method, request.url, std::move(abort));
  }
  static void Progress(Transfer& transfer, std::uint64_t bytes, std::optional<std::uint64_t> expected) {
    transfer.Progress(bytes, expected);
  }
  static void Finish(Transfer& transfer, Answer answer) { transfer.Finish(std::move(answer)); }
};

}  // namespace detail

namespace {

using detail::IoLane;
using detail::TransferAccess;

std::atomic<Client*> currentClient{nullptr};

std::size_t LaneIndex(Lane lane) { return lane == Lane::Background ? 1 : 0; }

}  // namespace

// [SECTION] The client's shared state

struct Client::Core {
  Core(engine::MainThreadQueue& q, std::size_t perHost) : queue(q), maxPerHost(perHost) {}

  engine::MainThreadQueue& queue;
  const std::size_t maxPerHost;  // of the foreground lane
  // Weak, so that neither queued posts nor a transfer's abort callback keep the core alive after
  // its client.
  std::weak_ptr<Core> self;  // set once before the lanes start; read-only after
  std::array<std::unique_ptr<IoLane>, 2> lanes;  // by LaneIndex

  // Main thread only.
  std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> live;
  std::vector<std::pair<ObserverId, std::function<void(const RequestRecord&)>>> observers;
  ObserverId nextObserver = 1;
  std::uint64_t nextId = 1;
  std::shared_ptr<const detail::CaCerts> ca;
  std::shared_ptr<const std::string> userAgent;  // set before the first request; read-only after
  bool shuttingDown = false;

  // Answers the lanes finished, not yet delivered: the main thread takes them in one post per
  // batch, not one closure (and one allocation on each side) per answer.
  std::mutex answersMutex;
  std::vector<std::pair<std::uint64_t, Answer>> answers;  // under answersMutex
  std::vector<std::pair<std::uint64_t, Answer>> delivering;  // main thread: the batch being delivered

  // Main thread: the jobs sent while a SendBatch lives, by lane, and how many batches are open.
  std::array<std::vector<std::unique_ptr<detail::Job>>, 2> batched;
  int batches = 0;

  // [main thread]
  void Notify(const Transfer& transfer, const Answer& answer) {
    if (observers.empty()) return;  // the record copies the method and the URL: only for someone
    const RequestRecord record{transfer.Method(), transfer.Url(), answer.statusCode, answer.outcome};
    auto copy = observers;  // an observer may add or remove observers
    for (auto& [id, observer] : copy) observer(record);
  }
  void Deliver(std::uint64_t id, Answer answer) {
    auto it = live.find(id);
    if (it == live.end()) return;  // aborted meanwhile
    std::shared_ptr<Transfer> transfer = std::move(it->second);  // keeps it alive while waiters run
    live.erase(it);
    Notify(*transfer, answer);
    TransferAccess::Finish(*transfer, std::move(answer));
  }
  // Delivers the batch of answers that arrived since the last post. [main thread]
  void DeliverAnswers() {
    {
      std::lock_guard lock(answersMutex);
      delivering.swap(answers);  // both keep their capacity: no allocation per batch either
    }
    for (auto& [id, answer] : delivering) Deliver(id, std::move(answer));
    delivering.clear();
  }
  void Abort(std::uint64_t id, Lane lane) {
    auto it = live.find(id);
    if (it == live.end()) return;
    Notify(*it->second, Answer{Outcome::ConnectionError, it->second->StatusCode(), {}, {}, {}, 0});
    live.erase(it);  // the caller of Transfer::Abort holds the transfer
    // A job that has not reached its lane yet never does.
    auto& waiting = batched[LaneIndex(lane)];
    if (std::erase_if(waiting, [id](const auto& job) { return job->id == id; }) > 0) return;
    lanes[LaneIndex(lane)]->Abort(id);
  }

  // A lane's sink: its reports become posts to the main thread. [I/O thread]
  IoLane::Sink MakeSink() {
    return {
        [this](std::uint64_t id, Answer answer) {
          bool first = false;
          {
            std::lock_guard lock(answersMutex);
            first = answers.empty();
            answers.emplace_back(id, std::move(answer));
          }
          // Only the first answer of a batch posts: the others join it until the main thread takes it.
          if (first)
            queue.Post([weak = self] {
              if (auto core = weak.lock()) core->DeliverAnswers();
            });
        },
        [this](std::uint64_t id, std::uint64_t bytes, std::optional<std::uint64_t> expected) {
          queue.Post([weak = self, id, bytes, expected] {
            auto core = weak.lock();
            if (!core) return;
            if (auto it = core->live.find(id); it != core->live.end())
              TransferAccess::Progress(*it->second, bytes, expected);
          });
        },
    };
  }
};

// [SECTION] Client

Client::Client(engine::MainThreadQueue& queue, ClientOptions options) : _core(std::make_shared<Core>(queue, options.maxPerHost)) {
  Client* expected = nullptr;
  const bool first = currentClient.compare_exchange_strong(expected, this);
  assert(first && "only one web::Client may exist at a time");
  (void)first;
  _core->self = _core;
  _core->lanes[LaneIndex(Lane::Foreground)] =
      std::make_unique<IoLane>(options.maxConcurrent, options.maxPerHost, _core->MakeSink());
  _core->lanes[LaneIndex(Lane::Background)] =
      std::make_unique<IoLane>(options.backgroundMaxConcurrent, options.backgroundMaxPerHost, _core->MakeSink());
  if (!options.caFile.empty()) SetCaFile(options.caFile);
  if (!options.userAgent.empty()) _core->userAgent = std::make_shared<const std::string>(std::move(options.userAgent));
}

Client::~Client() {
  Core& core = *_core;
  core.shuttingDown = true;
  // After the join no new posts can arrive. An answer already posted but not yet delivered is
  // lost, and its transfer ends below as shut down.
  for (auto& lane : core.lanes) lane.reset();  // stops and joins its I/O thread
  // End what is still open, so that nothing awaits a transfer that can no longer finish.
  auto open = std::move(core.live);
  // A moved-from map has unspecified contents; clearing it makes sure that an abort from a waiter
  // below finds nothing.
  core.live.clear();
  for (auto& [id, transfer] : open) {
    Answer ended{Outcome::ConnectionError, 0, "web client shut down", {}, {}, 0};
    core.Notify(*transfer, ended);  // every request that ends is observed, these too
    TransferAccess::Finish(*transfer, std::move(ended));
  }
  // Cleared last, so observers and waiters called above still find the client through Current().
  currentClient.store(nullptr);
}

Client& Client::Instance() {
  Client* client = currentClient.load();
  // A programming error, but one that must not become a null dereference in a release build.
  if (!client) throw std::logic_error("web::Client::Instance() called while no client exists");
  return *client;
}

Client* Client::Current() { return currentClient.load(); }

std::shared_ptr<Transfer> Client::Send(Request request) {
  // Without libcurl no request can be sent: each fails as a connection that could not be made,
  // with the reason. A load the lanes still have under way is not waited for here: the lane
  // answers so if it fails.
  const bool unloaded = detail::CurlLoadFailed();
  if (!unloaded) Validate(request);
  Core& core = *_core;
  const std::uint64_t id = core.nextId++;
  const Lane lane = request.lane;
  // A plain pointer (a capture that std::function holds without an allocation): every transfer
  // ends before the core goes, with the client's destructor at the latest, and an ended transfer
  // drops its abort.
  auto transfer = TransferAccess::Make(id, request, [core = &core, lane](std::uint64_t abortedId) {
    core->Abort(abortedId, lane);
  });
  if (core.shuttingDown || unloaded) {
    std::string error = core.shuttingDown ? "web client shut down" : detail::kWebUnavailable + detail::LoadCurl();
    TransferAccess::Finish(*transfer, Answer{Outcome::ConnectionError, 0, std::move(error), {}, {}, 0});
    return transfer;
  }
  auto job = std::make_unique<detail::Job>();
  job->id = id;
  job->order = id;
  job->sentAt = detail::Clock::now();
  job->lastByteAt = job->sentAt;
  job->request = std::move(request);
  job->ca = core.ca;
  job->userAgent = core.userAgent;
  core.live.emplace(id, transfer);
  if (core.batches > 0)
    core.batched[LaneIndex(lane)].push_back(std::move(job));
  else
    core.lanes[LaneIndex(lane)]->Submit(std::move(job));
  return transfer;
}

Client::SendBatch::SendBatch(Client& client) : _client(client) { ++_client._core->batches; }

Client::SendBatch::~SendBatch() {
  Core& core = *_client._core;
  if (--core.batches > 0) return;
  for (std::size_t lane = 0; lane < core.batched.size(); ++lane)
    if (!core.batched[lane].empty()) core.lanes[lane]->Submit(std::exchange(core.batched[lane], {}));
}

bool Client::SetCaFile(const std::filesystem::path& caFile) {
  if (caFile.empty()) {
    _core->ca = nullptr;
    return true;
  }
  auto certs = detail::ReadCaFile(caFile);
  if (!certs) engine::Log::Warning("web: no certificate could be read from the CA file " + caFile.string());
  // Assigned even when null: a failed read drops the earlier extra certificates instead of keeping
  // them.
  _core->ca = std::move(certs);
  return _core->ca != nullptr;
}

Client::ObserverId Client::AddObserver(std::function<void(const RequestRecord&)> observer) {
  const ObserverId id = _core->nextObserver++;
  _core->observers.emplace_back(id, std::move(observer));
  return id;
}

void Client::RemoveObserver(ObserverId id) {
  auto& list = _core->observers;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == id) {
      list.erase(it);
      return;
    }
}

// Includes requests still waiting in either lane, and finished ones whose answer the main thread
// has not yet taken from the queue.
std::size_t Client::InFlight() const { return _core->live.size(); }

std::size_t Client::MaxPerHost() const { return _core->maxPerHost; }

}  // namespace web
