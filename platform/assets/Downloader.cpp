#include "platform/assets/Downloader.h"

#include <chrono>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ChunkedTry.h"
#include "platform/assets/DownloadCheck.h"
#include "platform/assets/DownloadDate.h"
#include "platform/assets/DownloadPlanning.h"
#include "platform/assets/DownloadTry.h"
#include "platform/assets/DownloaderPartials.h"
#include "platform/assets/Internal.h"
#include "platform/assets/TrailingHash.h"
#include "platform/assets/Worker.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

namespace assets {

namespace fs = std::filesystem;

namespace {

// The fewest files the client holds beyond those ending in a frame, in units of the concurrency:
// enough that a frame in which few files end still leaves the group a queue to start from.
constexpr std::size_t kLeadPerConnection = 4;
// How many frames' worth of ending files the client holds: the lead follows the busiest recent
// frame, so the group's queue outlasts the next frame even when files end faster.
constexpr std::size_t kFramesAhead = 2;

// The main thread's share of a frame for the download: what does not fit (a burst of files that
// ended at once) waits for the next frame, so no frame grows with the number of files. Of the
// share, the ended transfers take up to the first part, the checks that came back up to the
// second, and the sending the rest, so the group is fed even in a frame of many endings.
using StepClock = std::chrono::steady_clock;
constexpr auto kStepBudget = std::chrono::microseconds(1000);
constexpr auto kEndedShare = kStepBudget * 5 / 10;
constexpr auto kCheckedShare = kStepBudget * 7 / 10;
// Beyond the share, the naming of the next files whose partial files the workers make ahead:
// starved by a busy frame, it would leave the I/O thread to make them itself.
constexpr auto kMakeShare = std::chrono::microseconds(250);

// A folder's native path text with its separator, to which a file's name is appended: one
// allocation per name, where joining paths parses and copies each component.
std::string FolderText(const fs::path& folder) { return (folder / "").native(); }

// The names in folder `temp`; nullopt when it cannot be listed.
std::optional<std::unordered_set<std::string>> ListNames(const fs::path& temp) {
  std::unordered_set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  if (error) return std::nullopt;
  return names;
}

// Drops the handled part of `backlog`, the items before `at`.
template <typename T>
void DropHandled(std::vector<T>& backlog, std::size_t& at) {
  backlog.erase(backlog.begin(), backlog.begin() + static_cast<std::ptrdiff_t>(at));
  at = 0;
}

// Drops the handled part of `backlog` and moves `arrived` in behind the rest; `arrived` is left
// empty. Neither gives up its buffer, so a steady download allocates nothing here.
template <typename T>
void Append(std::vector<T>& backlog, std::size_t& at, std::vector<T>& arrived) {
  DropHandled(backlog, at);
  if (backlog.empty()) {
    backlog.swap(arrived);
    return;
  }
  backlog.insert(backlog.end(), std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
  arrived.clear();
}

}  // namespace

struct Downloader::FileState {
  enum class Phase { Waiting, Transferring, Checking, Done, Failed };
  std::size_t index = 0;  // in _states
  BundleInfo info;
  Phase phase = Phase::Waiting;
  int tries = 0;           // tries sent
  int failedTries = 0;     // tries in a row that ended without progress
  std::uint64_t present = 0;    // bytes already on disk when the running try began
  std::uint64_t seen = 0;       // of the running try's bytes, those counted in _runningBytes
  std::uint64_t mostKept = 0;   // the most bytes an interrupted try of this download left
  std::shared_ptr<web::Transfer> transfer;
  std::shared_ptr<detail::TrailingHash> hash;  // follows the running try's writes
  // Named when the file's first try is prepared (NamePaths): making the paths of thousands of
  // files at once would cost the frame that makes the downloader milliseconds. The validators'
  // name only once something may stand under it (NameValidators).
  detail::PartialFile partial;
  std::string final;  // where the checked file goes in the cache (native text, as the check takes it)
  // The bytes the file sends: its size, or what its chunked tries fetch.
  std::uint64_t cost = 0;
  // The file's chunked tries (when its plan found it worth it) and the file they assemble.
  std::unique_ptr<detail::ChunkedTry> chunked;
  fs::path assembly;
  bool madeAhead = false;  // handed to the partial maker
};

// The transfers that moved or ended, by file index, as their notifications came (while the
// main-thread queue drained); the downloader takes them in its next step.
struct Downloader::Inbox {
  std::vector<std::size_t> moved, ended;
};

// What the downloader has taken from its inbox and the checks, and not yet handled: the rest of
// a frame whose share ran out. The vectors keep their capacity from frame to frame.
struct Downloader::Backlog {
  std::vector<std::size_t> moved, ended;
  std::size_t endedAt = 0;  // the first of `ended` not handled
  std::vector<std::pair<std::size_t, detail::CheckOutcome>> checked;
  std::size_t checkedAt = 0;
};

// A file whose bytes are complete: its hash, and what its check needs once it is hashed (the
// check itself is made on the worker).
struct Downloader::Finishing {
  std::shared_ptr<detail::TrailingHash> hash;
  detail::FileToCheck check;
};

Downloader::Downloader(std::string packageName, std::vector<BundleInfo> files, fs::path cacheRoot,
                       std::shared_ptr<IRemoteServices> remote, Options options,
                       std::function<void(const BundleInfo&)> entered)
    : _packageName(std::move(packageName)),
      _files(std::move(files)),
      _cacheRoot(std::move(cacheRoot)),
      _remote(std::move(remote)),
      _options(options),
      _entered(std::move(entered)),
      _inbox(std::make_shared<Inbox>()),
      _backlog(std::make_unique<Backlog>()),
      _tempText(FolderText(detail::TempFolder(_cacheRoot))),
      _bundlesText(FolderText(detail::BundlesFolder(_cacheRoot))),
      _checked(std::make_shared<detail::CheckedFiles>(detail::BundlesFolder(_cacheRoot))),
      _date(std::make_unique<detail::DownloadDate>(_cacheRoot)),
      _maker(std::make_unique<detail::PartialMaker>(_files.size())) {
  if (_options.downloadingMaxNumber < 1) _options.downloadingMaxNumber = 1;
  if (_options.failedTryAgain < 1) _options.failedTryAgain = 1;
  _concurrency = _options.downloadingMaxNumber;
  for (const auto& info : _files) {
    auto state = std::make_unique<FileState>();
    state->index = _states.size();
    state->info = info;
    state->cost = info.size;
    _totalBytes += static_cast<std::int64_t>(info.size);
    _waiting.push_back(state.get());
    _states.push_back(std::move(state));
  }
}

Downloader::~Downloader() { StopTransfers(); }

std::shared_ptr<AsyncOperation> Downloader::Plan() {
  if (!_planning) {
    _planning = std::make_shared<detail::DownloadPlanning>(_packageName, _files, _cacheRoot, _remote,
                                                           _options.downloadingMaxNumber, _options.timeout);
    // The totals change as soon as the plans are made, so a caller that waited for them reads
    // what will be sent before the download begins.
    _planning->OnCompleted([weak = weak_from_this()](AsyncOperation&) {
      if (auto self = weak.lock()) static_cast<Downloader&>(*self).TakeCosts();
    });
    AssetSystem::Scheduler().StartNow(_planning, _packageName);
  }
  return _planning;
}

void Downloader::BeginDownload() {
  if (_begun) return;
  _begun = true;
  AssetSystem::Scheduler().Start(shared_from_this(), _packageName);
}

// [SECTION] The start

void Downloader::InternalStart() {
  std::error_code error;
  fs::create_directories(detail::TempFolder(_cacheRoot), error);
  fs::create_directories(detail::BundlesFolder(_cacheRoot), error);
  if (_files.empty()) {
    _planned = true;
    return;
  }
  if (!_remote) return Finish(OperationStatus::Failed, "no remote services to download from");
  // The files come from one host: each running transfer needs a connection of its own.
  if (const auto* client = web::Client::Current(); client && client->MaxPerHost() > 0 &&
                                                    client->MaxPerHost() < static_cast<std::size_t>(_concurrency)) {
    _concurrency = static_cast<int>(client->MaxPerHost());
    engine::Log::Warning("assets: the web client allows " + std::to_string(_concurrency) +
                         " connections to a host; the download of " + _packageName + " runs that many files at once, not " +
                         std::to_string(_options.downloadingMaxNumber));
  }
  _group = std::make_shared<web::RequestGroup>(web::RequestGroup{static_cast<std::size_t>(_concurrency)});
  _lead = kLeadPerConnection * static_cast<std::size_t>(_concurrency);
  SurveyStorage();
  if (IsDone()) return;
  _date->Begin();
  Plan();
}

void Downloader::TakePlans() {
  _planned = true;
  const auto& plans = _planning->Plans();
  for (std::size_t i = 0; i < plans.size() && i < _states.size(); ++i) {
    if (!plans[i]) continue;
    FileState& file = *_states[i];
    NamePaths(file);
    const BundleInfo& info = file.info;
    detail::ChunkedTry::Setup setup{info.file, plans[i]->index, plans[i]->plan, file.assembly,
                                    _remote->GetRemoteMainURL(chunks::PackedFileName(info.file)),
                                    _remote->GetRemoteFallbackURL(chunks::PackedFileName(info.file)), _group,
                                    static_cast<double>(_options.timeout)};
    engine::Log::Info("assets: " + info.file + " is assembled from " + std::to_string(setup.plan.copies.size()) +
                      " chunks the cache holds and " + std::to_string(file.cost) + " fetched bytes (" +
                      std::to_string(info.size) + " whole)");
    file.chunked = std::make_unique<detail::ChunkedTry>(std::move(setup));
    // Whole-file bytes an earlier download left are not continued: the chunks cost less.
    if (!file.partial.knownAbsent) file.partial.Discard();
  }
}

void Downloader::TakeCosts() {
  const auto& plans = _planning->Plans();
  for (std::size_t i = 0; i < plans.size() && i < _states.size(); ++i)
    if (plans[i]) _states[i]->cost = plans[i]->plan.FetchBytes();
  _totalBytes = 0;
  for (const auto& file : _states) _totalBytes += static_cast<std::int64_t>(file->cost);
}

void Downloader::SurveyStorage() {
  // One listing of the temporary folder tells which files have partial bytes or validators, in
  // place of a look at each file's two names on the main thread: in a download into an empty
  // cache that is none, and such a look waits on the folder's lock while the I/O thread creates
  // files in it and the workers move files out of it (milliseconds, at times, on a busy storage).
  const auto names = ListNames(detail::TempFolder(_cacheRoot));
  std::vector<std::uint64_t> remaining;
  remaining.reserve(_states.size());
  for (auto& file : _states) {
    detail::PartialFile& partial = file->partial;
    partial.knownAbsent = names && !names->contains(detail::PartialFileName(file->info.file)) &&
                          !names->contains(detail::ValidatorsFileName(file->info.file));
    if (!partial.knownAbsent) {
      NamePaths(*file);
      NameValidators(*file);
    }
    std::error_code error;
    const std::uint64_t have =
        partial.knownAbsent || !fs::is_regular_file(partial.bytes, error) ? 0 : fs::file_size(partial.bytes, error);
    remaining.push_back(!error && have <= file->info.size ? file->info.size - have : file->info.size);
  }
  const auto room = detail::MeasureRoom(detail::TempFolder(_cacheRoot), remaining);
  if (room.problem.empty()) return;
  engine::Log::Error("assets: the download of " + _packageName + " cannot begin: " + room.problem);
  DownloadErrorData error{_packageName, "", room.problem, true, room.readOnly, room.needed, room.free};
  FailDownload(std::move(error));
}

// [SECTION] Tries

void Downloader::SendAhead(Deadline until) {
  // The frame's files reach the client's I/O thread together, in one hand-over.
  std::optional<web::Client::SendBatch> batch;
  if (auto* client = web::Client::Current()) batch.emplace(*client);
  // One file at least, so that a frame whose share the rest took still moves the download on.
  for (bool first = true; !IsDone() && !_waiting.empty() && _sent < _lead && (first || StepClock::now() < until);
       first = false) {
    FileState& file = *_waiting.front();
    if (!file.chunked && !_maker->Claim(file.index)) break;  // a worker makes its file this moment
    _waiting.pop_front();
    Launch(file);
  }
  if (!IsDone()) MakeAhead(StepClock::now() + kMakeShare);
}

void Downloader::MakeAhead(Deadline until) {
  // The files the next frames send: as many as the client holds after a frame's sending, as far
  // as a share of their own lets name them (the rest come in the next frame; the names are the
  // ones their sending needs anyway). Only a file's first try of a whole file into an empty name
  // qualifies; the others look at what stands under the name first.
  std::vector<std::pair<std::size_t, std::string>> make;
  const std::size_t ahead = std::min(_waiting.size(), _lead);
  for (std::size_t i = 0; i < ahead && (make.empty() || StepClock::now() < until); ++i) {
    FileState& file = *_waiting[i];
    if (file.madeAhead || file.chunked || file.tries > 0 || !file.partial.knownAbsent) continue;
    file.madeAhead = true;
    NamePaths(file);
    make.emplace_back(file.index, file.partial.bytes.native());
  }
  // Its own job, posted now: the workers make the files while this frame ends and the next begins.
  if (!make.empty()) detail::Worker::Shared().Post(_maker->Make(std::move(make)));
}

void Downloader::NamePaths(FileState& file) const {
  if (!file.final.empty()) return;
  file.partial.bytes = _tempText + detail::PartialFileName(file.info.file);
  file.final = _bundlesText + file.info.file;
  file.assembly = _tempText + detail::AssemblyFileName(file.info.file);
}

void Downloader::NameValidators(FileState& file) const {
  if (file.partial.validators.empty()) file.partial.validators = _tempText + detail::ValidatorsFileName(file.info.file);
}

void Downloader::Launch(FileState& file) {
  NamePaths(file);
  // A file known to have nothing in the temporary folder needs no validators for its first try.
  if (!file.partial.knownAbsent) NameValidators(file);
  ++file.tries;
  const bool fallback = file.tries % 2 == 0;
  if (file.chunked) {
    file.chunked->Begin(fallback);
    file.phase = FileState::Phase::Transferring;
    file.present = file.seen = 0;
    ++_sent;
    _chunkedRunning.push_back(&file);
    return;
  }
  std::string url =
      fallback ? _remote->GetRemoteFallbackURL(file.info.file) : _remote->GetRemoteMainURL(file.info.file);
  detail::PreparedTry prepared =
      detail::PrepareTry(file.info, file.partial, std::move(url), file.tries == 1, {_date->Text(), _date->Kept()});
  file.present = prepared.present;
  if (prepared.complete) return CheckFile(file);
  web::Request& request = prepared.request;
  request.stallSeconds = _options.timeout;
  request.group = _group;
  // The hash follows the writes from the file's first byte: what an earlier try left is hashed
  // while this one connects.
  file.hash = detail::TrailingHash::Start(file.partial.bytes.native(), file.present);
  request.file->onWritten = [hash = file.hash](std::uint64_t fileBytes) { hash->Written(fileBytes); };
  try {
    auto* client = web::Client::Current();
    if (!client) throw std::runtime_error("no web client");
    file.transfer = client->Send(std::move(request));
  } catch (const std::exception& e) {
    return TryFailed(file, e.what());
  }
  file.phase = FileState::Phase::Transferring;
  file.seen = 0;
  _runningBytes += static_cast<std::int64_t>(file.present);
  ++_sent;
  // A plain pointer to the inbox (held without an allocation): the downloader outlives the
  // notifications of its transfers, since its destructor stops those that still run.
  Inbox* inbox = _inbox.get();
  file.transfer->OnProgress([inbox, index = file.index](web::Transfer&) { inbox->moved.push_back(index); });
  file.transfer->OnCompleted([inbox, index = file.index](web::Transfer&) { inbox->ended.push_back(index); });
}

std::size_t Downloader::TakeTransfers(Deadline until) {
  Backlog& backlog = *_backlog;
  backlog.moved.swap(_inbox->moved);
  for (const std::size_t index : backlog.moved) {
    FileState& file = *_states[index];
    if (file.phase != FileState::Phase::Transferring || !file.transfer) continue;
    const std::uint64_t now = file.transfer->DownloadedBytes();
    _runningBytes += static_cast<std::int64_t>(now) - static_cast<std::int64_t>(file.seen);
    file.seen = now;
  }
  backlog.moved.clear();
  Append(backlog.ended, backlog.endedAt, _inbox->ended);
  std::size_t count = 0;
  for (; backlog.endedAt < backlog.ended.size() && (count == 0 || StepClock::now() < until); ++backlog.endedAt) {
    if (IsDone()) return count;
    FileState& file = *_states[backlog.ended[backlog.endedAt]];
    if (file.phase != FileState::Phase::Transferring || !file.transfer || !file.transfer->IsDone()) continue;
    ++count;
    OnTransferDone(file);
  }
  return count;
}

void Downloader::StepChunked() {
  for (std::size_t i = 0; i < _chunkedRunning.size();) {
    if (IsDone()) return;
    FileState& file = *_chunkedRunning[i];
    const auto state = file.chunked->Step();
    if (const std::uint64_t planned = file.chunked->PlannedBytes(); planned != file.cost) {
      // Copies found damaged are fetched instead: the download sends that much more.
      _totalBytes += static_cast<std::int64_t>(planned) - static_cast<std::int64_t>(file.cost);
      file.cost = planned;
    }
    const std::uint64_t now = file.chunked->ReceivedBytes();
    _runningBytes += static_cast<std::int64_t>(now) - static_cast<std::int64_t>(file.seen);
    file.seen = now;
    if (state == detail::ChunkedTry::State::Running) {
      ++i;
      continue;
    }
    _chunkedRunning.erase(_chunkedRunning.begin() + static_cast<std::ptrdiff_t>(i));
    EndTransfer(file);
    switch (state) {
      case detail::ChunkedTry::State::Assembled:
        file.chunked->Close();
        CheckFile(file);
        break;
      case detail::ChunkedTry::State::Failed:
        TryFailed(file, file.chunked->Error(), file.chunked->Progressed());
        break;
      default: {
        // What the server sends cannot make the bundle by chunks: the whole file, as for a
        // bundle without an index. Not a failed try: the whole file has its own.
        engine::Log::Warning("assets: " + file.info.file + " is downloaded whole instead of by chunks: " +
                             file.chunked->Error());
        _totalBytes += static_cast<std::int64_t>(file.info.size) - static_cast<std::int64_t>(file.cost);
        file.cost = file.info.size;
        file.chunked.reset();
        std::error_code ignored;
        fs::remove(file.assembly, ignored);
        file.phase = FileState::Phase::Waiting;
        _waiting.push_front(&file);
      }
    }
  }
}

void Downloader::EndTransfer(FileState& file) {
  _runningBytes -= static_cast<std::int64_t>(file.present + file.seen);
  file.seen = 0;
  --_sent;
}

void Downloader::OnTransferDone(FileState& file) {
  auto transfer = std::move(file.transfer);
  EndTransfer(file);
  // Whatever else than the file's arrival the try ends in, it may keep, read or remove validators.
  if (!detail::Arrived(*transfer)) NameValidators(file);
  const detail::ConcludedTry concluded = detail::ConcludeTry(*transfer, file.partial, file.present);
  using End = detail::ConcludedTry::End;
  if (concluded.end == End::Arrived) return CheckFile(file);
  if (concluded.end == End::Storage) return FailStorage(file, concluded.error);
  // Progress is bytes beyond any this file held before: a server that sends the same first bytes
  // again and again does not keep a file going for ever.
  const std::uint64_t kept = file.present + transfer->DownloadedBytes();
  const bool progressed = concluded.progressed && kept > file.mostKept;
  if (progressed) file.mostKept = kept;
  TryFailed(file, concluded.error, progressed);
}

// [SECTION] Checks

void Downloader::CheckFile(FileState& file) {
  file.phase = FileState::Phase::Checking;
  _settledBytes += static_cast<std::int64_t>(file.cost);
  // An assembled file is checked whole like a downloaded one: its chunks' checks say nothing of
  // the index being the bundle's.
  const fs::path& temp = file.chunked ? file.assembly : file.partial.bytes;
  if (!file.hash) file.hash = detail::TrailingHash::Start(temp.native(), file.chunked ? file.info.size : file.present);
  detail::FileToCheck check{file.index, temp.native(), file.final, std::nullopt, file.info.size,
                            file.info.sha256};
  if (file.partial.hasValidators) check.validators = file.partial.validators.native();
  file.partial.hasValidators = false;  // the check removes them
  // Finished in one worker job per frame (HandOverFinishes), not one wake of a worker each. The
  // hash goes with it, so the worker drops it (its descriptor, its buffers), not the main thread.
  _finishing.push_back({std::move(file.hash), std::move(check)});
}

void Downloader::HandOverFinishes() {
  if (_finishing.empty()) return;
  // Waking a worker costs the main thread up to milliseconds on a busy machine (the wake and the
  // queue's lock, contended by every worker): the frame's finished files go over in one job,
  // which tells each hash that its bytes are complete. A hash cancelled meanwhile ignores it.
  _finishingPeak = std::max(_finishingPeak, _finishing.size());
  detail::Worker::Shared().Post([checked = _checked, finishing = std::move(_finishing)]() mutable {
    for (Finishing& file : finishing) file.hash->Finish(detail::CheckedFiles::Check(checked, std::move(file.check)));
  });
  // Room for the most a frame had: the next frame's vector does not grow (and move) file by file.
  _finishing = {};
  _finishing.reserve(_finishingPeak);
}

void Downloader::OnChecked(FileState& file, const std::string& error, bool storage) {
  file.hash.reset();
  if (error.empty()) {
    file.phase = FileState::Phase::Done;
    ++_doneCount;
    if (_entered) _entered(file.info);
    return;
  }
  _settledBytes -= static_cast<std::int64_t>(file.cost);
  if (storage) return FailStorage(file, error);
  if (file.chunked) {
    // Chunks that each passed their check make a file that fails its own: the index does not
    // describe the bundle. The next try takes the whole file.
    engine::Log::Warning("assets: " + file.info.file + " assembled from chunks fails its check; it is downloaded whole");
    _totalBytes += static_cast<std::int64_t>(file.info.size) - static_cast<std::int64_t>(file.cost);
    file.cost = file.info.size;
    file.chunked.reset();
  }
  TryFailed(file, error);
}

// [SECTION] Failures

void Downloader::TryFailed(FileState& file, const std::string& error, bool progressed) {
  if (file.hash) file.hash->Cancel();
  file.hash.reset();
  file.failedTries = progressed ? 0 : file.failedTries + 1;
  engine::Log::Warning("assets: download of " + file.info.file + " failed (" +
                       (progressed ? std::string("after progress, tried again") :
                                     std::to_string(file.failedTries) + " of " + std::to_string(_options.failedTryAgain) +
                                         " tries without progress") +
                       "): " + error);
  if (file.failedTries < _options.failedTryAgain) {
    file.phase = FileState::Phase::Waiting;
    _waiting.push_front(&file);  // tried again before the files that have not begun
    return;
  }
  file.phase = FileState::Phase::Failed;
  FailDownload({_packageName, file.info.file, error});
}

void Downloader::FailStorage(FileState& file, const std::string& error) {
  if (file.hash) file.hash->Cancel();
  file.hash.reset();
  NameValidators(file);
  file.partial.Discard();
  file.phase = FileState::Phase::Failed;
  engine::Log::Error("assets: the download of " + file.info.file + " cannot be stored: " + error);
  FailDownload({_packageName, file.info.file, error, true});
}

void Downloader::StopTransfers() {
  for (const auto& file : _states) {
    if (file->phase != FileState::Phase::Transferring) continue;
    if (file->chunked) file->chunked->Stop();
    if (file->transfer && !file->transfer->IsDone()) file->transfer->Abort();
    if (file->hash) file->hash->Cancel();
  }
}

void Downloader::FailDownload(DownloadErrorData error) {
  StopTransfers();
  _date->Settle();
  ReportProgress();
  const std::string text = error.fileName.empty() ? error.errorInfo
                                                  : "download of " + error.fileName + " failed: " + error.errorInfo;
  if (onDownloadErrorCallback) onDownloadErrorCallback(error);
  Finish(OperationStatus::Failed, text);
}

// [SECTION] The frame step

void Downloader::InternalUpdate() {
  // However this frame's work ends, the files it found complete go to be finished.
  struct HandOver {
    Downloader& downloader;
    ~HandOver() { downloader.HandOverFinishes(); }
  } handOver{*this};
  if (!_planned) {
    if (!_planning || !_planning->IsDone()) return;
    TakePlans();
  }
  const auto start = StepClock::now();
  const std::size_t ended = TakeTransfers(start + kEndedShare) + _endedBetweenFrames;
  _endedBetweenFrames = 0;
  // The client holds enough for the busiest recent frame to come again; it shrinks by halves.
  _lead = std::max({kLeadPerConnection * static_cast<std::size_t>(_concurrency), kFramesAhead * ended, _lead / 2});
  StepChunked();
  TakeChecks(start + kCheckedShare);
  if (IsDone()) return;
  SendAhead(start + kStepBudget);
  if (IsDone()) return;
  // The date's file is written from the second frame: the first has the listing and the sending.
  if (_updatedOnce) _date->WriteSoon();
  _updatedOnce = true;
  _peakRunning = std::max(_peakRunning, RunningCount());
  ReportProgress();
  if (_doneCount == TotalDownloadCount()) {
    if (!_files.empty()) _date->ForgetUnlessPartials();
    Finish(OperationStatus::Succeed);
  }
}

// Between frames the transfers that ended are taken, the checks that came back entered and the
// next files sent, each within its share as in a frame: the group is fed as files end, not only
// at the frame's pace. Progress, the date file and the success stay the frame's (a file that
// fails for good fails the download here, as it would in the frame).
void Downloader::InternalStepBetweenFrames() {
  if (!_planned) return;
  struct HandOver {
    Downloader& downloader;
    ~HandOver() { downloader.HandOverFinishes(); }
  } handOver{*this};
  const auto start = StepClock::now();
  _endedBetweenFrames += TakeTransfers(start + kEndedShare);
  TakeChecks(start + kCheckedShare);
  if (IsDone()) return;
  SendAhead(start + kStepBudget);
}

void Downloader::TakeChecks(Deadline until) {
  Backlog& backlog = *_backlog;
  DropHandled(backlog.checked, backlog.checkedAt);
  _checked->Take(backlog.checked);
  for (bool first = true; backlog.checkedAt < backlog.checked.size() && (first || StepClock::now() < until);
       first = false) {
    if (IsDone()) return;
    auto& [index, outcome] = backlog.checked[backlog.checkedAt++];
    OnChecked(*_states[index], outcome.error, outcome.storage);
  }
}

void Downloader::ReportProgress() {
  _currentBytes = std::min(_settledBytes + _runningBytes, _totalBytes);
  SetProgress(_totalBytes > 0 ? static_cast<float>(static_cast<double>(_currentBytes) / static_cast<double>(_totalBytes)) : 0);
  if (_currentBytes == _reportedBytes && _doneCount == _reportedCount) return;
  _reportedBytes = _currentBytes;
  _reportedCount = _doneCount;
  if (onDownloadProgressCallback)
    onDownloadProgressCallback({_packageName, Progress(), TotalDownloadCount(), _doneCount, _totalBytes, _currentBytes});
}

void Downloader::InternalWaitForComplete() {
  // The plans first: a blocking wait steps no scheduler that would run them.
  if (_planning && !_planning->IsDone()) _planning->WaitForAsyncComplete();
  StepUntilDone();
}

void Downloader::InternalAbort() {
  StopTransfers();
  _date->Settle();
}

}  // namespace assets
