// assets::detail::CheckedFiles: the check of a downloaded file and its entry into the cache, on
// the asset system's workers, with the results kept for the main thread.
//
// A file whose bytes are complete is checked for its size and SHA-256 (the hash that followed its
// writes hands over the digest), flushed to the storage, renamed into the bundle folder, and the
// folder is flushed, so a power cut never leaves a name the cache trusts on bytes that did not
// reach the storage, and a file reported in the cache stays there. Each file flushes on its own
// check job, so the flushes of files checked at once overlap and share the file system's journal
// commits; the worker that brings a flushed file while no other is moving files renames every
// file that waits, then flushes the folder once for all of them. A file that fails is deleted.
//
// Check() makes the job for one file; Take() is for the main thread; the rest runs on workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets/TrailingHash.h"

namespace assets::detail {

// How the check of a file ended: success, or why the file is refused and whether the storage
// refused it (a flush or a rename that failed), not its bytes.
struct CheckOutcome {
  std::string error;
  bool storage = false;
  bool ok() const { return error.empty(); }
};

// What a checked file is and where it goes.
struct FileToCheck {
  std::size_t index = 0;  // the download's number of the file, given back with its outcome
  // Native path texts: a copy of one is one allocation, where a path's copy is several (its
  // components), and the main thread makes one of these for every file.
  std::string temp, final;
  std::optional<std::string> validators;  // removed with the check
  std::uint64_t size = 0;
  std::string sha256;
};

class CheckedFiles {
 public:
  explicit CheckedFiles(std::filesystem::path bundleFolder) : _bundles(std::move(bundleFolder)) {}

  // The continuation of `file`'s hash: checks, flushes and moves it. `self` is this object.
  static TrailingHash::Continuation Check(std::shared_ptr<CheckedFiles> self, FileToCheck file);
  // Appends to `into` the outcomes the workers finished since the last call, by file index; the
  // buffers stay where they are, so taking allocates only when more come than ever. [main thread]
  void Take(std::vector<std::pair<std::size_t, CheckOutcome>>& into);

 private:
  struct Moving {
    std::size_t index;
    std::filesystem::path temp, final;  // made on the worker
    int flushError;  // errno of the file's flush to the storage, 0 when its bytes are there
  };
  void Put(std::size_t index, CheckOutcome outcome);
  // Moves a checked and flushed file into the cache, with the others that wait.
  void Move(Moving file);
  // Renames a batch into the bundle folder and flushes it once; the outcomes of all of them.
  std::vector<std::pair<std::size_t, CheckOutcome>> MoveBatch(const std::vector<Moving>& batch) const;

  const std::filesystem::path _bundles;
  std::mutex _mutex;
  std::vector<std::pair<std::size_t, CheckOutcome>> _done;
  std::vector<Moving> _waiting;  // checked and flushed, not yet renamed
  bool _moving = false;          // a worker is moving files
};

}  // namespace assets::detail
