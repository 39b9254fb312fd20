// assets::detail::CheckedFiles: the check of a downloaded file and its entry into the cache, on
// the asset system's workers, with the results kept for the main thread.
//
// A file whose bytes are complete is checked for its size and SHA-256 (the hash that followed its
// writes hands over the digest), flushed to the storage, renamed into the bundle folder, and the
// folder is flushed, so a power cut never leaves a name the cache trusts on bytes that did not
// reach the storage, and a file reported in the cache stays there. A file that fails is deleted.
//
// The checks run on any worker, side by side; the flushes and moves run in batches on one worker
// at a time: the worker that brings a checked file while no other is moving files takes every
// checked file that waits, flushes the cache's file system once for all of them, renames them,
// and flushes the bundle folder once. A flush of each small file on its own costs the machine
// far more: those contend in the kernel for the storage's write-back and, where the file system
// keeps no journal, write each file's metadata on its own and leave the storage slow to make new
// files for a while after the cache's files are deleted.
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
  };
  void Put(std::size_t index, CheckOutcome outcome);
  // Moves a checked file into the cache, with the others that wait.
  void Move(Moving file);
  // Flushes the bytes of a batch to the storage: one flush of the cache's file system where the
  // system has one, else a flush of each file. 0 or the errno of the failure.
  int Flush(const std::vector<Moving>& batch) const;
  // Flushes a batch to the storage, renames it into the bundle folder and flushes that once; the
  // outcomes of all of them.
  std::vector<std::pair<std::size_t, CheckOutcome>> MoveBatch(const std::vector<Moving>& batch) const;

  const std::filesystem::path _bundles;
  std::mutex _mutex;
  std::vector<std::pair<std::size_t, CheckOutcome>> _done;
  std::vector<Moving> _waiting;  // checked, not yet flushed and renamed
  bool _moving = false;          // a worker is moving files
};

}  // namespace assets::detail
