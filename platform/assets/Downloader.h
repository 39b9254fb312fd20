// assets::Downloader: downloads the files a package's manifest lacks locally into its cache.
//
// Made by Package::CreateResourceDownloader with a concurrency limit, tries per file and a
// time-out (the seconds without a byte after which a try fails, however long a file takes that
// keeps arriving); BeginDownload() starts it, and it is an operation that ends Succeed when every
// file is in the cache, Failed when a file failed all its tries (the error callback names it; the
// other transfers stop and keep what they received). No file grows past its manifest size.
//
// Each file streams from the content server to a temporary file below the cache's "temp"
// folder (memory does not grow with the file), never past the manifest's size (an answer that
// announces or sends more stops there and counts as a failed try). Its SHA-256 is taken on the
// asset system's workers while it arrives, reading back what was just written, from the file's
// first byte (also for a file that continues an earlier try's bytes), so the check is done when
// the transfer is. The file is then checked for its size and digest and flushed to the storage,
// and only then enters the cache: one rename and a flush of the bundle folder, so that after a
// power cut a name in the cache always holds its checked bytes. A file that fails the check is deleted and counts as
// a failed try. A try after an interrupted transfer, and the first try after a restart of the
// program, continue from the bytes already received: the range request is conditional on the
// file being unchanged on the server (If-Range with the validator it sent, or
// If-Unmodified-Since the first request), and only a 206 answer for exactly that range is
// appended to; anything else starts the file over. Tries alternate between the main and the
// fallback address.
//
// Storage: before the first transfer the free room of the cache's file system is compared with
// what the download still needs (its bytes not yet received, rounded up to the file system's
// blocks, plus a margin of 16 MiB); too little room, or a read-only cache, fails the download at
// once with nothing written. A write that fails on the way (no space, read-only) ends the
// download the same way, without more tries, and removes that file's partial bytes; both are
// reported with DownloadErrorData::storage set.
//
// At most as many files transfer at once as the web client allows connections to one host:
// more would only wait inside the client for a connection while their time-outs run. As many
// again wait in the client, in a request group of the download, so that the next file starts the
// moment one ends, without waiting for a frame.
//
// A frame's work is proportional to what changed (the running transfers and the checks that
// came back), not to the number of files: files wait in a queue and the counts are kept.
// The main thread touches the cache's files only at the start (one listing of the temporary
// folder, the room, reading the download's date, whose file a worker writes a frame later), at
// the end, and for a file's later tries; the checks, flushes and moves run on the workers, the
// files found complete in a frame handed over at once.
//
// Callbacks run on the main thread, inside the scheduler's step. Main thread only.
#pragma once

#include <algorithm>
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
template <class T>
class Slot;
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
  std::uint64_t neededBytes = 0;  // a download refused for want of room: the room it needs,
  std::uint64_t freeBytes = 0;    // and the room the cache's file system has
};

class Downloader : public AsyncOperation {
 public:
  using ProgressCallback = std::function<void(const DownloadUpdateData&)>;
  using ErrorCallback = std::function<void(const DownloadErrorData&)>;

  struct Options {
    int downloadingMaxNumber = 10;  // transfers at once
    int failedTryAgain = 3;         // tries per file
    int timeout = 60;               // seconds without a byte that fail a try
  };
  // Made by Package::CreateResourceDownloader.
  Downloader(std::string packageName, std::vector<BundleInfo> files, std::filesystem::path cacheRoot,
             std::shared_ptr<IRemoteServices> remote, Options options,
             std::function<void(const BundleInfo&)> entered);
  ~Downloader() override;

  std::int32_t TotalDownloadCount() const { return static_cast<std::int32_t>(_files.size()); }
  std::int64_t TotalDownloadBytes() const { return _totalBytes; }
  std::int32_t CurrentDownloadCount() const { return _doneCount; }
  std::int64_t CurrentDownloadBytes() const { return _currentBytes; }
  // Transfers running now. The client starts the download's transfers in the order sent, so
  // of those sent and not done, the first (up to the concurrency) run and the rest wait.
  int RunningCount() const { return std::min(static_cast<int>(_transferring.size()), _concurrency); }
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
  void InternalAbort() override;

 private:
  struct FileState;
  struct CheckResults;
  struct Finishing;
  void Launch(FileState& file);
  void OnTransferDone(FileState& file);
  void CheckFile(FileState& file);
  // Hands the hashes of the files found complete in this frame to the workers, in one job.
  void HandOverFinishes();
  // Takes the worker's check of a received file: in the cache, a failed try, or a storage failure.
  void OnChecked(FileState& file, const std::string& error, bool storage);
  // Stops the running transfers (they keep what they received) and the hashes that follow them.
  void StopTransfers();
  // Deletes the validators kept beside `file`'s partial bytes.
  static void RemoveMeta(FileState& file);
  void TryFailed(FileState& file, const std::string& error);
  // Ends the download because the storage refused `file`'s bytes (its partial file goes).
  void FailStorage(FileState& file, const std::string& error);
  // Ends the download: the transfers stop, the error callback hears why.
  void FailDownload(DownloadErrorData error);
  // Fails the download when the cache's file system lacks the room it needs.
  void CheckRoom();
  // Writes the download's date to its file in the temporary folder, on a worker.
  void WriteStartedFile();
  // Waits for that write (or makes it now, when it has not begun): for the end of the download.
  // Nothing when there is no date to write or it is written.
  void SettleStartedFile();
  void ReportProgress();

  std::string _packageName;
  std::vector<BundleInfo> _files;
  std::filesystem::path _cacheRoot;
  std::shared_ptr<IRemoteServices> _remote;
  Options _options;
  std::function<void(const BundleInfo&)> _entered;
  std::vector<std::unique_ptr<FileState>> _states;
  std::deque<FileState*> _waiting;        // files to transfer, in the order they start
  std::vector<FileState*> _transferring;  // the transfers sent: running, or waiting in the client
  std::shared_ptr<const web::RequestGroup> _group;  // lets the client run `_concurrency` of them
  std::shared_ptr<CheckResults> _checked;  // checks the worker finished, not yet taken
  std::vector<Finishing> _finishing;  // files found complete this frame (HandOverFinishes)
  int _concurrency = 1;                    // transfers at once (the options, within the client's cap)
  std::string _started;                    // the date partial files without validators continue from
  bool _startedBefore = false;             // kept from an earlier download (else this one's)
  // This download's date and its file: none to write (kept from before, or nothing to download),
  // due from the second frame, being written on a worker, or written.
  enum class StartedFile { None, Due, Writing, Written };
  StartedFile _startedFile = StartedFile::None;
  std::shared_ptr<detail::Slot<bool>> _startedWritten;  // filled once the worker wrote it
  bool _updatedOnce = false;               // a frame of the download has run
  std::int64_t _totalBytes = 0;
  std::int64_t _settledBytes = 0;  // of the files that are checking or in the cache
  std::int64_t _currentBytes = 0;
  std::int64_t _reportedBytes = -1;
  std::int32_t _doneCount = 0;
  std::int32_t _reportedCount = -1;
  int _peakRunning = 0;
  bool _begun = false;
};

}  // namespace assets
