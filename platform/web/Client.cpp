#include "platform/web/Client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Log.h"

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

using detail::TransferAccess;
using Clock = std::chrono::steady_clock;

std::atomic<Client*> currentClient{nullptr};

// How often a running transfer reports its progress to the main thread, at most.
constexpr auto kProgressInterval = std::chrono::milliseconds(30);
// The longest the I/O thread sleeps when nothing happens (a wake-up ends the sleep at once).
constexpr int kIdlePollMs = 1000;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) engine::Log::Error("web: curl_global_init failed");
  });
}

// Extra trusted certificates, read once from a PEM file and shared by the transfers that use them.
struct CaCerts {
  std::vector<X509*> certs;
  CaCerts() = default;
  CaCerts(const CaCerts&) = delete;
  CaCerts& operator=(const CaCerts&) = delete;
  ~CaCerts() {
    for (X509* cert : certs) X509_free(cert);
  }
};

std::shared_ptr<const CaCerts> ReadCaFile(const std::filesystem::path& path) {
  auto result = std::make_shared<CaCerts>();
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return nullptr;
  }
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) result->certs.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();  // the loop ends on "no start line", which is not an error here
  if (result->certs.empty()) return nullptr;
  return result;
}

// Adds the extra certificates to the store curl has loaded with the system's ones.
CURLcode AddCaCerts(CURL*, void* sslContext, void* data) {
  const auto* extra = static_cast<const CaCerts*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (X509* cert : extra->certs) X509_STORE_add_cert(store, cert);  // a duplicate is only refused
  ERR_clear_error();
  return CURLE_OK;
}

// [SECTION] A request on the I/O thread

enum class Sink { Undecided, Memory, File };

struct Job {
  std::uint64_t id = 0;
  std::uint64_t order = 0;  // sending order, among equal priorities
  Request request;
  std::shared_ptr<const CaCerts> ca;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  Answer answer;
  Sink sink = Sink::Undecided;
  std::FILE* file = nullptr;
  int fileError = 0;  // errno of a failed open or write of the file target
  curl_off_t resumeFrom = 0;

  curl_off_t expected = 0;  // announced body size (from the progress callback)
  std::uint64_t postedBytes = 0;
  Clock::time_point postedAt{};

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (file) std::fclose(file);
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }
};

// Decides at the first body byte, when the status is known, where the body goes: an error
// answer's body stays in memory so it never lands in (or is appended to) the file target.
bool OpenSink(Job& job) {
  long status = 0;
  curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!job.request.file || status >= 400) {
    job.sink = Sink::Memory;
    return true;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(job.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t limit = job.request.file->maxSize;
  if (limit > 0 && announced >= 0 && static_cast<std::uint64_t>(job.resumeFrom + announced) > limit) {
    job.fileError = EFBIG;
    return false;
  }
  job.file = std::fopen(job.request.file->path.c_str(), job.resumeFrom > 0 ? "ab" : "wb");
  if (!job.file) {
    job.fileError = errno;
    return false;
  }
  job.sink = Sink::File;
  return true;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& job = *static_cast<Job*>(user);
  const size_t length = size * count;
  if (job.sink == Sink::Undecided && !OpenSink(job)) return 0;  // curl ends with a write error
  if (job.sink == Sink::Memory) {
    job.answer.body.append(data, length);
  } else if (const std::uint64_t limit = job.request.file->maxSize;
             limit > 0 && static_cast<std::uint64_t>(job.resumeFrom) + job.answer.downloadedBytes + length > limit) {
    job.fileError = EFBIG;
    return 0;
  } else if (std::fwrite(data, 1, length, job.file) != length) {
    job.fileError = errno;
    return 0;
  }
  job.answer.downloadedBytes += length;
  return length;
}

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t) {
  static_cast<Job*>(user)->expected = downloadTotal;
  return 0;
}

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) return true;
  return false;
}

// Sets up the easy handle of `job`; false when curl refuses (out of memory, an option it lacks).
bool Configure(Job& job) {
  job.easy = curl_easy_init();
  if (!job.easy) return false;
  CURL* e = job.easy;
  const Request& r = job.request;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PRIVATE, static_cast<void*>(&job));
  set(CURLOPT_ERRORBUFFER, job.errorText);
  set(CURLOPT_PROTOCOLS_STR, "http,https,file");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");  // a server never redirects into local files
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_WRITEFUNCTION, &WriteBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&job));
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&job));
  set(CURLOPT_NOPROGRESS, 0L);
  if (r.timeoutSeconds > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000 + 0.5));

  const bool sendsBody = !r.body.empty() || r.method == "POST";
  if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    set(CURLOPT_POSTFIELDS, r.body.data());
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  for (const auto& [name, value] : r.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    job.headerList = curl_slist_append(job.headerList, line.c_str());
  }
  if (sendsBody && !HasHeader(r.headers, "Content-Type"))
    job.headerList = curl_slist_append(job.headerList, "Content-Type: application/octet-stream");
  // No "Expect: 100-continue" round trip before larger bodies unless the caller asks for one.
  if (!HasHeader(r.headers, "Expect")) job.headerList = curl_slist_append(job.headerList, "Expect:");
  set(CURLOPT_HTTPHEADER, job.headerList);

  if (job.ca) {
    set(CURLOPT_SSL_CTX_FUNCTION, &AddCaCerts);
    set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(job.ca.get())));
#if LIBCURL_VERSION_NUM >= 0x075700
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);  // the store is changed per transfer: never share it
#endif
  }
  if (r.file && r.file->resume) {
    std::error_code error;
    const auto size = std::filesystem::file_size(r.file->path, error);
    if (!error && size > 0) {
      job.resumeFrom = static_cast<curl_off_t>(size);
      set(CURLOPT_RESUME_FROM_LARGE, job.resumeFrom);
    }
  }
  return ok;
}

// Fills job.answer once curl is done with the transfer.
void CompleteAnswer(Job& job, CURLcode result) {
  Answer& a = job.answer;
  curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &a.statusCode);
  if (result == CURLE_OK && job.request.file && job.sink == Sink::Undecided && a.statusCode < 400 &&
      job.resumeFrom == 0) {
    // An empty body still makes (or empties) the target file.
    if (!OpenSink(job)) result = CURLE_WRITE_ERROR;
  }
  if (job.file) {
    if (std::fclose(job.file) != 0 && job.fileError == 0) {
      job.fileError = errno;
      result = CURLE_WRITE_ERROR;
    }
    job.file = nullptr;
  }
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(job.easy, CURLH_HEADER, -1, h));)
    a.headers.emplace_back(h->name, h->value);

  if (result == CURLE_OK) {
    a.outcome = a.statusCode >= 400 ? Outcome::ProtocolError : Outcome::Success;
    if (a.statusCode >= 400) a.error = "HTTP status " + std::to_string(a.statusCode);
  } else if (result == CURLE_WRITE_ERROR && job.fileError == EFBIG) {
    a.outcome = Outcome::DataProcessingError;
    a.fileError = EFBIG;
    a.error = "the answer is larger than the " + std::to_string(job.request.file->maxSize) + " bytes its file may hold";
  } else if (result == CURLE_WRITE_ERROR && job.fileError != 0) {
    a.outcome = Outcome::DataProcessingError;
    a.fileError = job.fileError;
    a.error = "cannot write " + job.request.file->path.string() + ": " + std::strerror(job.fileError);
  } else if (result == CURLE_BAD_CONTENT_ENCODING) {
    a.outcome = Outcome::DataProcessingError;
    a.error = job.errorText[0] ? job.errorText : curl_easy_strerror(result);
  } else {
    a.outcome = Outcome::ConnectionError;
    a.error = job.errorText[0] ? job.errorText : curl_easy_strerror(result);
  }
}

}  // namespace

// [SECTION] The client's shared state

struct Client::Core {
  Core(engine::MainThreadQueue& q, std::size_t limit) : queue(q), maxConcurrent(limit) {}

  engine::MainThreadQueue& queue;
  const std::size_t maxConcurrent;
  std::weak_ptr<Core> self;  // set once before the I/O thread starts; read-only after
  CURLM* multi = nullptr;

  // Main thread only.
  std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> live;
  std::vector<std::pair<ObserverId, std::function<void(const RequestRecord&)>>> observers;
  ObserverId nextObserver = 1;
  std::uint64_t nextId = 1;
  std::shared_ptr<const CaCerts> ca;
  bool shuttingDown = false;

  // Shared with the I/O thread, under `mutex`.
  std::mutex mutex;
  std::vector<std::unique_ptr<Job>> incoming;
  std::vector<std::uint64_t> aborted;
  bool stopping = false;

  // I/O thread only.
  std::map<std::pair<int, std::uint64_t>, std::unique_ptr<Job>> waiting;  // (-priority, order)
  std::unordered_map<std::uint64_t, std::unique_ptr<Job>> running;
  std::thread thread;

  // [main thread]
  void Notify(const Transfer& transfer, const Answer& answer) {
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
  void Abort(std::uint64_t id) {
    auto it = live.find(id);
    if (it == live.end()) return;
    Notify(*it->second, Answer{Outcome::ConnectionError, it->second->StatusCode(), {}, {}, {}, 0});
    live.erase(it);  // the caller of Transfer::Abort holds the transfer
    {
      std::lock_guard lock(mutex);
      aborted.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  // [I/O thread]
  void Post(std::uint64_t id, Answer answer) {
    queue.Post([weak = self, id, answer = std::move(answer)]() mutable {
      if (auto core = weak.lock()) core->Deliver(id, std::move(answer));
    });
  }
  void Start(std::unique_ptr<Job> job) {
    if (!Configure(*job)) {
      Post(job->id, Answer{Outcome::ConnectionError, 0, "could not set up the request", {}, {}, 0});
      return;
    }
    if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
      Post(job->id, Answer{Outcome::ConnectionError, 0, "could not start the request", {}, {}, 0});
      return;
    }
    job->postedAt = Clock::now();
    running.emplace(job->id, std::move(job));
  }
  void Drop(std::uint64_t id) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
      if (it->second->id == id) {
        waiting.erase(it);
        return;
      }
    if (auto it = running.find(id); it != running.end()) {
      curl_multi_remove_handle(multi, it->second->easy);
      running.erase(it);
    }
  }
  // Posts the progress of running transfers, at most once per interval each; returns how long
  // until a transfer with bytes not yet reported is due (or the idle time when none is).
  int PostProgress() {
    const auto now = Clock::now();
    auto wait = std::chrono::milliseconds(kIdlePollMs);
    for (auto& [id, job] : running) {
      if (job->answer.downloadedBytes == job->postedBytes) continue;
      const auto due = job->postedAt + kProgressInterval;
      if (now < due) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(due - now));
        continue;
      }
      job->postedBytes = job->answer.downloadedBytes;
      job->postedAt = now;
      std::optional<std::uint64_t> expected;
      if (job->expected > 0) expected = static_cast<std::uint64_t>(job->expected);
      queue.Post([weak = self, id = id, bytes = job->postedBytes, expected] {
        auto core = weak.lock();
        if (!core) return;
        if (auto it = core->live.find(id); it != core->live.end()) TransferAccess::Progress(*it->second, bytes, expected);
      });
    }
    return static_cast<int>(wait.count());
  }
  void Run() {
    for (;;) {
      std::vector<std::unique_ptr<Job>> arrived;
      std::vector<std::uint64_t> dropped;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        arrived.swap(incoming);
        dropped.swap(aborted);
      }
      for (auto& job : arrived) {
        auto key = std::make_pair(-job->request.priority, job->order);
        waiting.emplace(key, std::move(job));
      }
      for (std::uint64_t id : dropped) Drop(id);
      while (!waiting.empty() && (maxConcurrent == 0 || running.size() < maxConcurrent)) {
        auto job = std::move(waiting.begin()->second);
        waiting.erase(waiting.begin());
        Start(std::move(job));
      }

      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      bool finished = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* user = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
        auto& job = *static_cast<Job*>(user);
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi, job.easy);
        CompleteAnswer(job, result);
        const std::uint64_t id = job.id;
        Post(id, std::move(job.answer));
        running.erase(id);
        finished = true;
      }
      const int idle = PostProgress();
      // A finished transfer frees a connection or a slot: let curl and the queue use it at once.
      if (finished) continue;
      curl_multi_poll(multi, nullptr, 0, idle, nullptr);
    }
    for (auto& [id, job] : running) curl_multi_remove_handle(multi, job->easy);
    running.clear();
    waiting.clear();
  }
};

// [SECTION] Client

Client::Client(engine::MainThreadQueue& queue, ClientOptions options)
    : _core(std::make_shared<Core>(queue, options.maxConcurrent)) {
  InitCurlOnce();
  Client* expected = nullptr;
  const bool first = currentClient.compare_exchange_strong(expected, this);
  assert(first && "only one web::Client may exist at a time");
  (void)first;
  _core->self = _core;
  _core->multi = curl_multi_init();
  if (!_core->multi) throw std::runtime_error("web: curl_multi_init failed");
  curl_multi_setopt(_core->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options.maxPerHost));
  if (!options.caFile.empty()) SetCaFile(options.caFile);
  _core->thread = std::thread([core = _core.get()] { core->Run(); });
}

Client::~Client() {
  Core& core = *_core;
  core.shuttingDown = true;
  {
    std::lock_guard lock(core.mutex);
    core.stopping = true;
  }
  curl_multi_wakeup(core.multi);
  core.thread.join();
  curl_multi_cleanup(core.multi);
  core.multi = nullptr;
  // End what is still open, so that nothing awaits a transfer that can no longer finish.
  auto open = std::move(core.live);
  core.live.clear();
  for (auto& [id, transfer] : open) {
    Answer ended{Outcome::ConnectionError, 0, "web client shut down", {}, {}, 0};
    core.Notify(*transfer, ended);  // every request that ends is observed, these too
    TransferAccess::Finish(*transfer, std::move(ended));
  }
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
  Validate(request);
  Core& core = *_core;
  const std::uint64_t id = core.nextId++;
  auto transfer = TransferAccess::Make(id, request, [weak = core.self](std::uint64_t abortedId) {
    if (auto c = weak.lock()) c->Abort(abortedId);
  });
  if (core.shuttingDown) {
    TransferAccess::Finish(*transfer, Answer{Outcome::ConnectionError, 0, "web client shut down", {}, {}, 0});
    return transfer;
  }
  auto job = std::make_unique<Job>();
  job->id = id;
  job->order = id;
  job->request = std::move(request);
  job->ca = core.ca;
  core.live.emplace(id, transfer);
  {
    std::lock_guard lock(core.mutex);
    core.incoming.push_back(std::move(job));
  }
  curl_multi_wakeup(core.multi);
  return transfer;
}

bool Client::SetCaFile(const std::filesystem::path& caFile) {
  if (caFile.empty()) {
    _core->ca = nullptr;
    return true;
  }
  auto certs = ReadCaFile(caFile);
  if (!certs) engine::Log::Warning("web: no certificate could be read from the CA file " + caFile.string());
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

std::size_t Client::InFlight() const { return _core->live.size(); }

}  // namespace web
