#include "platform/assets/Downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/TrailingHash.h"
#include "platform/assets/Worker.h"
#include "platform/core/DurableFile.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

namespace assets {

namespace fs = std::filesystem;

namespace {

// What the worker found when it checked a finished file: success, or why the file is refused
// and whether the storage refused it (a flush that failed).
struct CheckOutcome {
  std::string error;
  bool storage = false;
  bool ok() const { return error.empty(); }
};

// Checks the size and digest a hash found for the open file. Runs on the worker.
CheckOutcome Check(const detail::TrailingHash::Hashed& hashed, std::uint64_t size, const std::string& sha256) {
  if (!hashed.error.empty()) return {hashed.error};
  struct stat info {};
  if (::fstat(hashed.fd, &info) != 0) return {std::string("cannot read the downloaded file: ") + std::strerror(errno)};
  if (static_cast<std::uint64_t>(info.st_size) != size || hashed.bytes != size)
    return {"size mismatch (" + std::to_string(hashed.bytes) + " bytes, expected " + std::to_string(size) + ")"};
  if (hashed.sha256 != sha256) return {"SHA-256 mismatch"};
  return {};
}

std::string HttpDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// The validators remembered beside a partial file, so a later range request can be conditional.
struct PartialMeta {
  std::string etag, lastModified, started;
  bool found = false;  // a file of them stands beside the partial
};

PartialMeta ReadMeta(const fs::path& file) {
  PartialMeta meta;
  std::ifstream in(file);
  meta.found = in.is_open();
  if (!meta.found) return meta;
  const auto j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return meta;
  auto text = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
  meta.etag = text("etag");
  meta.lastModified = text("lastModified");
  meta.started = text("started");
  return meta;
}

void WriteMeta(const fs::path& file, const PartialMeta& meta) {
  const nlohmann::json j{{"etag", meta.etag}, {"lastModified", meta.lastModified}, {"started", meta.started}};
  std::ofstream(file, std::ios::trunc) << j.dump();
}

// The date a download of the cache began, kept in its temporary folder for the partial files of
// that download and of later ones: a range request continuing a partial file that has no
// validators of its own (the program ended before its transfer did) is conditional on the file
// being unchanged on the server since then. One file for the whole download rather than one
// beside each file: creating a file per file costs more than the small file's transfer.
fs::path StartedFilePath(const fs::path& cacheRoot) { return detail::TempFolder(cacheRoot) / "download.started"; }

// The date in the file, when it holds one ("Sun, 06 Nov 1994 08:49:37 GMT"); empty otherwise
// (none, or a write that a power cut cut short).
std::string ReadStarted(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return end && *end == '\0' ? text : std::string();
}

// The names in folder `temp`; nullopt when it cannot be listed.
std::optional<std::unordered_set<std::string>> ListNames(const fs::path& temp) {
  std::unordered_set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  if (error) return std::nullopt;
  return names;
}

// True when a partial file stands in `temp`.
bool HoldsPartials(const fs::path& temp) {
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == detail::kPartialSuffix) return true;
  return false;
}

}  // namespace

struct Downloader::FileState {
  enum class Phase { Waiting, Transferring, Checking, Done, Failed };
  std::size_t index = 0;  // in _states
  BundleInfo info;
  Phase phase = Phase::Waiting;
  int tries = 0;
  std::uint64_t resumeBase = 0;  // bytes already on disk when the running try began
  std::shared_ptr<web::Transfer> transfer;
  std::shared_ptr<detail::TrailingHash> hash;  // follows the running try's writes
  bool hasMeta = false;  // validators stand beside the partial file (the meta file)
  // Neither a partial file nor validators stood in the temporary folder when the download began
  // (its listing said so), and no try has run since: the first try needs no look at the folder.
  bool knownAbsent = false;
  fs::path temp, meta, final;
};

// A file whose bytes are complete: its hash, and what checks the file once hashed.
struct Downloader::Finishing {
  std::shared_ptr<detail::TrailingHash> hash;
  detail::TrailingHash::Continuation then;
};

// The checks the workers have finished, by file index, until the main thread takes them; and the
// checked files on their way into the cache.
//
// A checked file is flushed to the storage, renamed into the bundle folder, and the folder is
// flushed, so a power cut never leaves a name the cache trusts on bytes that did not reach the
// storage, and a file reported in the cache stays there. Each file flushes on its own check job,
// so the flushes of files checked at once overlap and share the file system's journal commits;
// the worker that brings a flushed file while no other is moving files renames every file that
// waits, then flushes the folder once for all of them.
struct Downloader::CheckResults {
  struct Checked {
    std::size_t index;
    fs::path temp, final;
    int flushError;  // errno of the file's flush to the storage, 0 when its bytes are there
  };

  explicit CheckResults(fs::path folder) : bundles(std::move(folder)) {}

  void Put(std::size_t index, CheckOutcome outcome) {
    std::lock_guard lock(mutex);
    done.emplace_back(index, std::move(outcome));
  }
  std::vector<std::pair<std::size_t, CheckOutcome>> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(done, {});
  }

  // Moves a checked and flushed file into the cache, with the others that wait. [worker]
  void Move(Checked file) {
    {
      std::lock_guard lock(mutex);
      waiting.push_back(std::move(file));
      if (moving) return;  // the worker that moves files takes this one too
      moving = true;
    }
    for (;;) {
      std::vector<Checked> batch;
      {
        std::lock_guard lock(mutex);
        if (waiting.empty()) {
          moving = false;
          return;
        }
        batch.swap(waiting);
      }
      std::vector<std::pair<std::size_t, CheckOutcome>> outcomes;
      std::vector<std::size_t> moved;
      for (const Checked& checked : batch) {
        std::error_code error;
        if (checked.flushError != 0) {
          outcomes.emplace_back(checked.index, CheckOutcome{std::string("cannot flush the file to the storage: ") +
                                                                std::strerror(checked.flushError),
                                                            true});
          fs::remove(checked.temp, error);
          continue;
        }
        // Whatever else stands under the file's name (a folder, a link) gives way to the file.
        if (const auto status = fs::symlink_status(checked.final, error); fs::exists(status) && !fs::is_regular_file(status))
          fs::remove_all(checked.final, error);
        fs::rename(checked.temp, checked.final, error);
        if (!error) {
          moved.push_back(checked.index);
          continue;
        }
        outcomes.emplace_back(checked.index, CheckOutcome{"cannot move the file into the cache: cannot move " +
                                                              checked.temp.filename().string() + " into place: " +
                                                              error.message(),
                                                          true});
        fs::remove(checked.temp, error);
      }
      const int flushed = moved.empty() ? 0 : core::SyncFolder(bundles);
      for (const std::size_t index : moved)
        outcomes.emplace_back(index, flushed == 0 ? CheckOutcome{}
                                                  : CheckOutcome{"cannot move the file into the cache: cannot flush the "
                                                                 "folder of " + bundles.string() + ": " +
                                                                     std::strerror(flushed),
                                                                 true});
      std::lock_guard lock(mutex);
      for (auto& outcome : outcomes) done.push_back(std::move(outcome));
    }
  }

  const fs::path bundles;
  std::mutex mutex;
  std::vector<std::pair<std::size_t, CheckOutcome>> done;
  std::vector<Checked> waiting;  // checked and flushed, not yet renamed
  bool moving = false;           // a worker is moving files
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
      _checked(std::make_shared<CheckResults>(detail::BundlesFolder(_cacheRoot))) {
  if (_options.downloadingMaxNumber < 1) _options.downloadingMaxNumber = 1;
  if (_options.failedTryAgain < 1) _options.failedTryAgain = 1;
  _concurrency = _options.downloadingMaxNumber;
  for (const auto& info : _files) {
    auto state = std::make_unique<FileState>();
    state->index = _states.size();
    state->info = info;
    state->temp = detail::TempFolder(_cacheRoot) / detail::PartialFileName(info.file);
    state->meta = detail::TempFolder(_cacheRoot) / detail::ValidatorsFileName(info.file);
    state->final = detail::BundlesFolder(_cacheRoot) / info.file;
    _totalBytes += static_cast<std::int64_t>(info.size);
    _waiting.push_back(state.get());
    _states.push_back(std::move(state));
  }
}

Downloader::~Downloader() { StopTransfers(); }

void Downloader::BeginDownload() {
  if (_begun) return;
  _begun = true;
  AssetSystem::Scheduler().Start(shared_from_this(), _packageName);
}

void Downloader::InternalStart() {
  std::error_code error;
  fs::create_directories(detail::TempFolder(_cacheRoot), error);
  fs::create_directories(detail::BundlesFolder(_cacheRoot), error);
  if (_files.empty()) return;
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
  // One listing of the temporary folder tells which files have partial bytes or validators, in
  // place of a look at each file's two names on the main thread: in a download into an empty
  // cache that is none, and such a look waits on the folder's lock while the I/O thread creates
  // files in it and the workers move files out of it (milliseconds, at times, on a busy storage).
  if (const auto names = ListNames(detail::TempFolder(_cacheRoot)))
    for (auto& file : _states)
      file->knownAbsent = !names->contains(detail::PartialFileName(file->info.file)) &&
                          !names->contains(detail::ValidatorsFileName(file->info.file));
  CheckRoom();
  if (IsDone()) return;
  // The date partial files are continued from after a restart: kept from an earlier download
  // while its partial files may still be there, else this download's (with a second of margin, so
  // a change on the server in the second the download began still counts).
  _started = ReadStarted(StartedFilePath(_cacheRoot));
  _startedBefore = !_started.empty();
  if (!_startedBefore) {
    _started = HttpDate(std::chrono::system_clock::now() - std::chrono::seconds(1));
    _startedFile = StartedFile::Due;  // written from the next frame on (WriteStartedFile)
  }
}

void Downloader::WriteStartedFile() {
  // Creating a file costs a frame up to milliseconds on a busy storage, on top of the first
  // frame's listing and transfers: the date goes to its file on a worker, from the frame after the
  // first. Until it is there only this process continues the download's partial files (it knows
  // the date); a later one that finds no date starts them over.
  _startedFile = StartedFile::Writing;
  _startedWritten = std::make_shared<detail::Slot<bool>>();
  detail::Worker::Shared().Post([written = _startedWritten, file = StartedFilePath(_cacheRoot), date = _started] {
    std::ofstream(file, std::ios::trunc) << date << "\n";
    written->Put(true);
  });
}

void Downloader::SettleStartedFile() {
  // However the download ends, its date is in its file by then, as though written at the start.
  if (_startedFile == StartedFile::Due)
    std::ofstream(StartedFilePath(_cacheRoot), std::ios::trunc) << _started << "\n";
  else if (_startedFile == StartedFile::Writing)
    _startedWritten->Wait();
  else
    return;  // none to write, or written
  _startedFile = StartedFile::Written;
}

void Downloader::CheckRoom() {
  std::vector<std::uint64_t> remaining;
  for (const auto& file : _states) {
    if (file->knownAbsent) {
      remaining.push_back(file->info.size);
      continue;
    }
    std::error_code error;
    const std::uint64_t have = fs::is_regular_file(file->temp, error) ? fs::file_size(file->temp, error) : 0;
    remaining.push_back(!error && have <= file->info.size ? file->info.size - have : file->info.size);
  }
  const auto room = detail::MeasureRoom(detail::TempFolder(_cacheRoot), remaining);
  if (room.problem.empty()) return;
  engine::Log::Error("assets: the download of " + _packageName + " cannot begin: " + room.problem);
  FailDownload({_packageName, "", room.problem, true, room.needed, room.free});
}

void Downloader::RemoveMeta(FileState& file) {
  std::error_code ignored;
  fs::remove(file.meta, ignored);
  file.hasMeta = false;
}

void Downloader::Launch(FileState& file) {
  ++file.tries;
  const bool fallback = file.tries % 2 == 0;
  const std::string url = fallback ? _remote->GetRemoteFallbackURL(file.info.file) : _remote->GetRemoteMainURL(file.info.file);

  std::error_code error;
  const bool absent = std::exchange(file.knownAbsent, false);  // a retry looks at what its try left
  std::uint64_t have = absent ? 0 : fs::file_size(file.temp, error);
  bool partial = !absent && error != std::errc::no_such_file_or_directory;  // something stands under its name
  if (error || have > file.info.size) {
    if (partial) {  // not bytes of this file (a folder, say, or too many)
      fs::remove_all(file.temp, error);
      RemoveMeta(file);
    }
    partial = false;
    have = 0;
  }
  if (have == file.info.size && have > 0) {
    // Everything arrived before (the process ended before the check): check it now.
    file.resumeBase = have;
    CheckFile(file);
    return;
  }
  web::Request request;
  request.url = url;
  // A try fails when no byte has come for the time-out, however long a file that keeps arriving
  // takes; the next try continues from what it has.
  request.stallSeconds = _options.timeout;
  request.timeoutSeconds = 0;
  request.file = web::FileTarget{file.temp, false, file.info.size};
  if (have > 0) {
    const PartialMeta meta = ReadMeta(file.meta);
    file.hasMeta = meta.found;
    if (!meta.etag.empty() && meta.etag.rfind("W/", 0) != 0)
      request.headers.emplace_back("If-Range", meta.etag);
    else if (!meta.lastModified.empty())
      request.headers.emplace_back("If-Range", meta.lastModified);
    else if (!meta.started.empty())
      request.headers.emplace_back("If-Unmodified-Since", meta.started);
    else if (!_started.empty() && (_startedBefore || file.tries > 1))
      // Bytes of this download, or of one that began no later than the date the cache keeps.
      request.headers.emplace_back("If-Unmodified-Since", _started);
    else
      have = 0;  // nothing to make the range request conditional on: start over
  }
  if (have == 0) {
    if (partial) fs::remove(file.temp, error);
    if (file.hasMeta || (!absent && fs::exists(file.meta, error))) RemoveMeta(file);  // validators of other bytes
  }
  request.file->resume = have > 0;
  file.resumeBase = have;
  // The hash follows the writes from the file's first byte: what an earlier try left is hashed
  // while this one connects.
  file.hash = detail::TrailingHash::Start(file.temp, have);
  request.file->onWritten = [hash = file.hash](std::uint64_t fileBytes) { hash->Written(fileBytes); };
  // The file is no longer than its manifest says (the target's maxSize): more is a failed try,
  // never a larger file. The answer goes to the file, so no limit for memory applies.
  request.maxBodyBytes = web::kNoBodyLimit;
  request.group = _group;
  try {
    auto* client = web::Client::Current();
    if (!client) throw std::runtime_error("no web client");
    file.transfer = client->Send(std::move(request));
  } catch (const std::exception& e) {
    TryFailed(file, e.what());
    return;
  }
  file.phase = FileState::Phase::Transferring;
  _transferring.push_back(&file);
}

void Downloader::OnTransferDone(FileState& file) {
  auto transfer = std::move(file.transfer);
  const long status = transfer->StatusCode();
  if (transfer->GetOutcome() == web::Outcome::Success && (status == 200 || status == 206 || status == 0)) {
    CheckFile(file);
    return;
  }
  std::error_code error;
  // The device refused the bytes: no other try can do better until the player makes room.
  if (detail::IsStorageError(transfer->FileError())) return FailStorage(file, transfer->Error());
  if (transfer->FileError() == EFBIG) {
    // More bytes than the manifest's size, announced or sent: whatever they are, not this file.
    fs::remove(file.temp, error);
    RemoveMeta(file);
    return TryFailed(file, transfer->Error());
  }
  const bool refusedToContinue =
      status == 412 || status == 416 || (file.resumeBase > 0 && transfer->DownloadedBytes() == 0 && status != 0);
  if (refusedToContinue) {
    // The server would not continue these bytes (changed, or no ranges): the next try starts over.
    fs::remove(file.temp, error);
    RemoveMeta(file);
  } else if (status == 200 || status == 206) {
    // Interrupted: remember the validators so the next try can continue conditionally.
    PartialMeta meta = ReadMeta(file.meta);
    if (auto etag = transfer->ResponseHeader("ETag")) meta.etag = *etag;
    if (auto modified = transfer->ResponseHeader("Last-Modified")) meta.lastModified = *modified;
    WriteMeta(file.meta, meta);
    file.hasMeta = true;
  }
  TryFailed(file, std::string(transfer->OutcomeText()) + (transfer->Error().empty() ? "" : ": " + transfer->Error()));
}

void Downloader::CheckFile(FileState& file) {
  file.phase = FileState::Phase::Checking;
  _settledBytes += static_cast<std::int64_t>(file.info.size);
  if (!file.hash) file.hash = detail::TrailingHash::Start(file.temp, file.resumeBase);
  std::optional<fs::path> meta;
  if (file.hasMeta) meta = file.meta;
  file.hasMeta = false;  // the check removes them
  // Finished in one worker job per frame (HandOverFinishes), not one wake of a worker each.
  _finishing.push_back({file.hash, [results = _checked, index = file.index, temp = file.temp, meta = std::move(meta),
                                    final = file.final, size = file.info.size,
                                    sha = file.info.sha256](const detail::TrailingHash::Hashed& hashed) {
    CheckOutcome outcome = Check(hashed, size, sha);
    std::error_code error;
    if (meta) fs::remove(*meta, error);
    if (outcome.ok()) {
      // Each file flushes on its own check job, so the flushes of files checked at once overlap
      // and share the file system's journal commits; the mover then only renames.
      const int flushError = ::fsync(hashed.fd) == 0 ? 0 : errno;
      return results->Move({index, temp, final, flushError});
    }
    fs::remove(temp, error);  // refused: the next try starts over
    results->Put(index, std::move(outcome));
  }});
}

void Downloader::HandOverFinishes() {
  if (_finishing.empty()) return;
  // Waking a worker costs the main thread up to milliseconds on a busy machine (the wake and the
  // queue's lock, contended by every worker): the frame's finished files go over in one job,
  // which tells each hash that its bytes are complete. A hash cancelled meanwhile ignores it.
  detail::Worker::Shared().Post([finishing = std::exchange(_finishing, {})]() mutable {
    for (Finishing& file : finishing) file.hash->Finish(std::move(file.then));
  });
}

void Downloader::OnChecked(FileState& file, const std::string& error, bool storage) {
  file.hash.reset();
  if (error.empty()) {
    file.phase = FileState::Phase::Done;
    ++_doneCount;
    if (_entered) _entered(file.info);
    return;
  }
  _settledBytes -= static_cast<std::int64_t>(file.info.size);
  if (storage) {
    FailStorage(file, error);
  } else {
    TryFailed(file, error);
  }
}

void Downloader::TryFailed(FileState& file, const std::string& error) {
  if (file.hash) file.hash->Cancel();
  file.hash.reset();
  engine::Log::Warning("assets: download of " + file.info.file + " failed (try " + std::to_string(file.tries) + " of " +
                       std::to_string(_options.failedTryAgain) + "): " + error);
  if (file.tries < _options.failedTryAgain) {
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
  std::error_code ignored;
  fs::remove(file.temp, ignored);
  RemoveMeta(file);
  file.phase = FileState::Phase::Failed;
  engine::Log::Error("assets: the download of " + file.info.file + " cannot be stored: " + error);
  FailDownload({_packageName, file.info.file, error, true});
}

void Downloader::StopTransfers() {
  for (FileState* file : _transferring) {
    if (file->transfer && !file->transfer->IsDone()) file->transfer->Abort();
    if (file->hash) file->hash->Cancel();
  }
}

void Downloader::FailDownload(DownloadErrorData error) {
  StopTransfers();
  SettleStartedFile();
  ReportProgress();
  const std::string text = error.fileName.empty() ? error.errorInfo
                                                  : "download of " + error.fileName + " failed: " + error.errorInfo;
  if (onDownloadErrorCallback) onDownloadErrorCallback(error);
  Finish(OperationStatus::Failed, text);
}

void Downloader::InternalUpdate() {
  // However this frame's work ends, the files it found complete go to be finished.
  struct HandOver {
    Downloader& downloader;
    ~HandOver() { downloader.HandOverFinishes(); }
  } handOver{*this};
  // The transfers that ended since the last frame.
  for (std::size_t i = 0; i < _transferring.size() && !IsDone();) {
    FileState& file = *_transferring[i];
    if (!file.transfer->IsDone()) {
      ++i;
      continue;
    }
    _transferring[i] = _transferring.back();
    _transferring.pop_back();
    OnTransferDone(file);
  }
  // The checks that came back.
  for (auto& [index, outcome] : _checked->Take()) {
    if (IsDone()) return;
    OnChecked(*_states[index], outcome.error, outcome.storage);
  }
  // At most the concurrency's worth of files a frame: the first frame would otherwise send twice
  // that many, although only so many run at once and the rest only need to be waiting in the
  // client when one of those ends (milliseconds later, at the earliest).
  for (int launched = 0; launched < _concurrency && !IsDone() && !_waiting.empty() &&
                         _transferring.size() < 2 * static_cast<std::size_t>(_concurrency);
       ++launched) {
    FileState& file = *_waiting.front();
    _waiting.pop_front();
    Launch(file);
  }
  if (IsDone()) return;
  if (_startedFile == StartedFile::Due && _updatedOnce) WriteStartedFile();
  _updatedOnce = true;
  _peakRunning = std::max(_peakRunning, RunningCount());
  ReportProgress();
  if (_doneCount == TotalDownloadCount()) {
    // The date goes with the last partial file: a later download's partials get a date of its own.
    std::error_code ignored;
    SettleStartedFile();
    if (!_files.empty() && !HoldsPartials(detail::TempFolder(_cacheRoot))) fs::remove(StartedFilePath(_cacheRoot), ignored);
    Finish(OperationStatus::Succeed);
  }
}

void Downloader::ReportProgress() {
  std::int64_t bytes = _settledBytes;
  for (const FileState* file : _transferring)
    bytes += static_cast<std::int64_t>(file->resumeBase + file->transfer->DownloadedBytes());
  _currentBytes = std::min(bytes, _totalBytes);
  SetProgress(_totalBytes > 0 ? static_cast<float>(static_cast<double>(_currentBytes) / static_cast<double>(_totalBytes)) : 0);
  if (_currentBytes == _reportedBytes && _doneCount == _reportedCount) return;
  _reportedBytes = _currentBytes;
  _reportedCount = _doneCount;
  if (onDownloadProgressCallback)
    onDownloadProgressCallback({_packageName, Progress(), TotalDownloadCount(), _doneCount, _totalBytes, _currentBytes});
}

void Downloader::InternalAbort() {
  StopTransfers();
  SettleStartedFile();
}

}  // namespace assets
