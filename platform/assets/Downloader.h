// assets::Downloader: downloads the files a package's manifest lacks locally into its cache.
//
// Made by Package::CreateResourceDownloader with a concurrency limit, tries per file and a
// time-out (the seconds without a byte after which a try fails, however long a file takes that
// keeps arriving); BeginDownload() starts it, and it is an operation that ends Succeed when every
// file is in the cache, Failed when a file failed its tries (the error callback names it; the
// other transfers stop and keep what they received). A try that moved its file on (bytes received
// and kept for the next try, beyond any the file had before) does not count: a file fails after
// that many tries in a row that made no progress, so a link that keeps dropping a file that keeps
// arriving never fails it.
//
// Each file streams from the content server (http:// or https:// only) to a temporary file below
// the cache's "temp" folder (memory does not grow with the file), never past the manifest's size.
// Its SHA-256 is taken on the asset system's workers while it arrives, so the check is done when
// the transfer is; the file then enters the cache checked and flushed (CheckedFiles). One try of
// one file, with its conditional range request after an interruption or a restart, is
// PrepareTry/ConcludeTry; tries alternate between the main and the fallback address.
//
// Chunked bundles: before the first transfer the download plans what each bundle with a chunk
// index will cost (DownloadPlanning: the indexes fetched and checked, the chunks the cache holds
// found), and such a bundle is then assembled from copies and ranges of its packed file
// (ChunkedTry) instead of fetched whole. The totals count the bytes that will actually be sent,
// so Plan() lets a caller know them before the download begins (the question before a large
// download on carrier data). A bundle whose chunked try is refused (a server without ranges, a
// chunk that fails its check) is downloaded whole instead, with a log line; so is every bundle of
// a manifest without indexes.
//
// Storage: before the first transfer the free room of the cache's file system is compared with
// what the download still needs (its bytes not yet received, rounded up to the file system's
// blocks, plus a margin of 16 MiB); too little room, or a read-only cache, fails the download at
// once with nothing written. A write that fails on the way (no space, read-only) ends the
// download the same way, without more tries, and removes that file's partial bytes; both are
// reported with DownloadErrorData::storage set (and readOnly, for a cache that cannot be written).
//
// Transfers: the files go to the web client in one request group that runs the concurrency's
// worth at once (within the client's connections to one host), and the client's I/O thread
// starts the next file the moment one ends. The main thread sends files ahead of what the group
// runs, by a lead that follows how many files end in a frame, so the group never runs dry
// between frames: the frame rate never limits how many files start. A frame's work is
// proportional to what changed (the transfers that moved or ended, the checks that came back),
// not to the number of files: completions and progress arrive as notifications, and the counts
// are kept. It is also bounded: a frame stops handling endings, checks and sends after 1 ms
// (one of each at least) and carries the rest to the next, so a burst of files that end at once
// never makes a long frame; the counts and the progress follow only what was handled. The
// frame's sends reach the client's I/O thread in one batch. The main thread touches the cache's
// files only at the start (one listing of the temporary folder, the room, reading the download's
// date), at the end, and for a file's later tries; the checks, flushes and moves run on the
// workers, the files found complete in a frame handed over in one job, and the flushes of the
// files checked meanwhile made once for all of them. The empty partial files of the files the
// next frames send are made ahead on the workers too (PartialMaker), so the I/O thread, which
// would otherwise make each one between its receives, only opens them.
//
// Callbacks run on the main thread, inside the scheduler's step. Main thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Manifest.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Services.h"

namespace web {
class Transfer;
struct RequestGroup;
}

namespace assets {

namespace detail {
class CheckedFiles;
class DownloadDate;
class DownloadPlanning;
class PartialMaker;
}

// Progress of a download, reported after every change.
struct DownloadUpdateData {
  std::string packageName;
  float progress = 0;                     // current bytes of total bytes, 0 to 1
  std::int32_t totalDownloadCount = 0;
  std::int32_t currentDownloadCount = 0;  // files that have entered the cache
  std::int64_t totalDownloadBytes = 0;
  std::int64_t currentDownloadBytes = 0;  // bytes received (of finished and running files)
};

// Why a download failed: a file that failed all its tries, or the device's storage.
struct DownloadErrorData {
  std::string packageName;
  std::string fileName;  // the failing file ("" when the download could not begin)
  std::string errorInfo;
  bool storage = false;           // the storage failed it (no room, a refused write), not the network
  bool readOnly = false;          // the storage failed it because the cache cannot be written at all
  std::uint64_t neededBytes = 0;  // a download refused for want of room: the room it needs,
  std::uint64_t freeBytes = 0;    // and the room the cache's file system has
};

class Downloader : public AsyncOperation {
 public:
  using ProgressCallback = std::function<void(const DownloadUpdateData&)>;
  using ErrorCallback = std::function<void(const DownloadErrorData&)>;

  struct Options {
    int downloadingMaxNumber = 10;  // transfers at once
    int failedTryAgain = 3;         // tries per file in a row that make no progress
    int timeout = 60;               // seconds without a byte that fail a try
  };
  // Made by Package::CreateResourceDownloader.
  Downloader(std::string packageName, std::vector<BundleInfo> files, std::filesystem::path cacheRoot,
             std::shared_ptr<IRemoteServices> remote, Options options,
             std::function<void(const BundleInfo&)> entered);
  ~Downloader() override;

  // Plans the download (once; BeginDownload does it too): an operation that ends when the totals
  // count the bytes the download will actually send.
  std::shared_ptr<AsyncOperation> Plan();

  std::int32_t TotalDownloadCount() const { return static_cast<std::int32_t>(_files.size()); }
  std::int64_t TotalDownloadBytes() const { return _totalBytes; }
  std::int32_t CurrentDownloadCount() const { return _doneCount; }
  std::int64_t CurrentDownloadBytes() const { return _currentBytes; }
  // Transfers running now. The client starts the download's transfers in the order sent, so
  // of those sent and not done, the first (up to the concurrency) run and the rest wait.
  // (A chunked file counts as one, however many of its pieces run.)
  int RunningCount() const { return static_cast<int>(std::min(_sent, static_cast<std::size_t>(_concurrency))); }
  // The most transfers that ran at once so far.
  int PeakRunningCount() const { return _peakRunning; }

  ProgressCallback onDownloadProgressCallback;
  ErrorCallback onDownloadErrorCallback;

  // Starts the download (hands the downloader to the scheduler). A downloader with nothing to
  // download succeeds in the next frame.
  void BeginDownload();

 protected:
  void InternalStart() override;
  void InternalUpdate() override;
  void InternalStepBetweenFrames() override;
  void InternalAbort() override;
  // Blocking completion, for a caller that cannot wait for frames (a synchronous load that
  // fetches its file again): steps the download on the calling (main) thread until it ends,
  // taking the web client's deliveries from the engine's main-thread queue as the next frame
  // would. Bounded by the download's own tries and time-outs.
  void InternalWaitForComplete() override;

 private:
  struct FileState;
  struct Inbox;
  struct Backlog;
  struct Finishing;
  using Deadline = std::chrono::steady_clock::time_point;
  // Sends waiting files to the client, as far as the lead asks and until `until` (one at least),
  // then hands the next ones to the partial maker.
  void SendAhead(Deadline until);
  // Hands the next files to send whose partial files the workers can make ahead of them, until
  // `until` (one at least).
  void MakeAhead(Deadline until);
  // Names `file`'s partial bytes and cache path, once.
  void NamePaths(FileState& file) const;
  // Names `file`'s validators, once: before anything may read, write or remove them.
  void NameValidators(FileState& file) const;
  void Launch(FileState& file);
  // Takes the notifications of the transfers that moved, and handles those that ended (this
  // frame's and the backlog's) until `until`; one at least.
  std::size_t TakeTransfers(Deadline until);  // returns how many ended
  // Takes the checks the workers finished and handles them (with the backlog's) until `until`.
  void TakeChecks(Deadline until);
  void OnTransferDone(FileState& file);
  // Takes the bytes each file will send, once the plans are made.
  void TakeCosts();
  // Takes the plans once the download runs: the chunked files' tries.
  void TakePlans();
  // Steps the chunked tries that run.
  void StepChunked();
  void CheckFile(FileState& file);
  // Hands the hashes of the files found complete in this frame to the workers, in one job.
  void HandOverFinishes();
  // Takes the worker's check of a received file: in the cache, a failed try, or a storage failure.
  void OnChecked(FileState& file, const std::string& error, bool storage);
  // Ends `file`'s running try: its bytes no longer count as running.
  void EndTransfer(FileState& file);
  // Stops the running transfers (they keep what they received) and the hashes that follow them.
  void StopTransfers();
  // A try of `file` failed; `progressed` when it moved the file on (it does not count then).
  void TryFailed(FileState& file, const std::string& error, bool progressed = false);
  // Ends the download because the storage refused `file`'s bytes (its partial file goes).
  void FailStorage(FileState& file, const std::string& error);
  // Ends the download: the transfers stop, the error callback hears why.
  void FailDownload(DownloadErrorData error);
  // Lists the temporary folder once, and fails the download when the room it needs is not there.
  void SurveyStorage();
  void ReportProgress();

  std::string _packageName;
  std::vector<BundleInfo> _files;
  std::filesystem::path _cacheRoot;
  std::shared_ptr<IRemoteServices> _remote;
  Options _options;
  std::function<void(const BundleInfo&)> _entered;
  std::vector<std::unique_ptr<FileState>> _states;
  std::deque<FileState*> _waiting;  // files to send, in the order they start
  std::size_t _sent = 0;            // files sent and not ended: running, or waiting in the client
  std::size_t _lead = 0;            // how many files the client holds after a frame's sending
  std::size_t _endedBetweenFrames = 0;  // files that ended in the steps since the last frame
  std::shared_ptr<const web::RequestGroup> _group;  // lets the client run `_concurrency` of them
  std::shared_ptr<Inbox> _inbox;                    // transfers that moved or ended, not yet taken
  std::unique_ptr<Backlog> _backlog;                // taken, not yet handled (a frame's share ran out)
  std::string _tempText, _bundlesText;              // the folders' path texts, ending in a separator
  std::shared_ptr<detail::CheckedFiles> _checked;   // checks the workers finished, not yet taken
  std::vector<Finishing> _finishing;  // files found complete this frame (HandOverFinishes)
  std::size_t _finishingPeak = 0;     // the most files found complete in one frame
  std::unique_ptr<detail::DownloadDate> _date;  // what partial files without validators continue from
  std::shared_ptr<detail::DownloadPlanning> _planning;
  std::unique_ptr<detail::PartialMaker> _maker;  // makes the next files' partial files ahead
  bool _planned = false;                 // the plans are taken
  std::vector<FileState*> _chunkedRunning;  // files whose chunked try runs
  int _concurrency = 1;     // transfers at once (the options, within the client's cap)
  bool _updatedOnce = false;  // a frame of the download has run
  std::int64_t _totalBytes = 0;
  std::int64_t _settledBytes = 0;  // of the files that are checking or in the cache
  std::int64_t _runningBytes = 0;  // of the files whose tries run (what they continued from included)
  std::int64_t _currentBytes = 0;
  std::int64_t _reportedBytes = -1;
  std::int32_t _doneCount = 0;
  std::int32_t _reportedCount = -1;
  int _peakRunning = 0;
  bool _begun = false;
};

}  // namespace assets
