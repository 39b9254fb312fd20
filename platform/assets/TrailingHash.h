// assets::detail::TrailingHash: the SHA-256 of a file taken while another thread writes it, so
// that the check of a downloaded file ends when its transfer ends instead of re-reading it after.
//
// The writer (the web client's I/O thread) calls Written() after each write; a job on the asset
// system's worker reads the new bytes back with pread in big pieces (from the page cache, where
// they were just written) and hashes them. Neither the writer's thread nor the main thread
// hashes. At most one job of a hash is queued or running at a time, and a job hashes a bounded
// share before it queues the next, so the files of a download take turns on the workers with
// each other and with the other asset jobs.
//
// A hash always covers the file from its first byte: for a file that continues the bytes of an
// earlier try, those bytes are hashed first (while the transfer of the rest begins). Finish()
// says that no more bytes come: the hash reads on to the file's end and hands the digest, with
// the file still open, to a continuation on the worker. Cancel() drops the hash: no more reads,
// no continuation. As it goes, the hash also starts the storage's write-back of what it has read,
// so that flushing the file after its check waits for little.
//
// Written(), Finish() and Cancel() may be called from any thread. Internal to platform/assets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/crypto/Crypto.h"

namespace assets::detail {

class TrailingHash : public std::enable_shared_from_this<TrailingHash> {
 public:
  // What a finished hash hands its continuation.
  struct Hashed {
    int fd = -1;              // the file, open for reading while the continuation runs; -1 on error
    std::uint64_t bytes = 0;  // bytes hashed: the whole file
    std::string sha256;       // lower-case hex; empty on error
    std::string error;        // why the file could not be read; empty when hashed
  };
  using Continuation = std::function<void(const Hashed&)>;

  // A hash of `file` (its native path text: a copy of one is one allocation, where a path's is
  // one per component), which holds `present` bytes now (0 for a file the writer creates later:
  // nothing is read before its first Written()).
  static std::shared_ptr<TrailingHash> Start(std::string file, std::uint64_t present);
  ~TrailingHash();
  TrailingHash(const TrailingHash&) = delete;
  TrailingHash& operator=(const TrailingHash&) = delete;

  // The file holds `fileBytes` bytes now; they may be read.
  void Written(std::uint64_t fileBytes);
  // No more bytes come: hash to the file's end, then run `then` on the worker. Once per hash.
  void Finish(Continuation then);
  // Stops reading; the continuation (if any) never runs.
  void Cancel();

 private:
  TrailingHash(std::string file, std::uint64_t present);
  // Queues the job unless one is queued or running. Called with `_mutex` held.
  void QueueLocked();
  // The worker job: hashes what has been written, up to its share.
  void Run();
  // Reads and hashes the next piece below `until`; 0 at the file's end, -1 on error (`_error`).
  long HashPiece(std::uint64_t until);
  // Starts the storage's write-back of what has been hashed, once enough has gathered, so the
  // flush that follows the check has little left to wait for.
  void StartWriteBack();
  void Deliver();

  const std::string _file;

  std::mutex _mutex;  // guards the fields below it up to the job's own
  std::uint64_t _written = 0;
  std::uint64_t _caughtUp = 0;  // bytes hashed when the last job ended
  bool _queued = false;
  bool _cancelled = false;
  Continuation _then;  // set by Finish

  // The job's own (one job at a time; jobs follow each other through the worker's queue).
  int _fd = -1;
  std::uint64_t _hashed = 0;
  std::uint64_t _writtenBack = 0;  // bytes handed to the write-back
  // Made by the first job and dropped by the last, so that neither the thread that starts the
  // hash (the main thread, once per file of a download) nor the one that drops it pays for it.
  std::optional<crypto::Sha256> _sha;
  std::string _error;
};

}  // namespace assets::detail
