// assets::detail::PrepareTry and ConcludeTry: one try of one file of a download, as a pair of
// steps around its transfer.
//
// PrepareTry looks at what earlier tries (of this download or of one a killed program left) kept
// in the temporary folder and builds the request: the whole file, or the rest of it as a range
// request that is conditional on the file being unchanged on the server (If-Range with the
// validator its answer sent, or If-Unmodified-Since the date the partial bytes began), so that
// only a 206 answer for exactly that range is appended to; bytes with nothing to make the range
// conditional on start over. A file whose bytes are all there needs no transfer, only its check.
//
// ConcludeTry reads how the transfer ended: the file arrived (it goes to its check), the storage
// refused it, or the try failed; an interrupted answer leaves its bytes and validators for the
// next try, and says whether it moved the file on (bytes received and kept), since a try that
// made progress does not count against the file's tries.
//
// Plain functions of the file's paths: main thread (they touch only the one file's names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/assets/Manifest.h"
#include "platform/web/Request.h"

namespace web {
class Transfer;
}

namespace assets::detail {

// One file's names in the temporary folder (its bytes so far, the validators they came with), and
// what the download knows of them.
struct PartialFile {
  std::filesystem::path bytes, validators;
  bool hasValidators = false;  // the validators' file stands (as far as the download knows)
  // Neither name stood when the download listed the folder, and no try has run since: the first
  // try needs no look at the folder.
  bool knownAbsent = false;
  // Deletes the validators.
  void RemoveValidators();
  // Deletes the bytes and the validators: the next try starts over.
  void Discard();
};

// What a try begins with.
struct PreparedTry {
  bool complete = false;      // every byte is there already: check the file, send nothing
  std::uint64_t present = 0;  // bytes on disk that the try continues from
  web::Request request;       // for a transfer (complete false)
};

// The date a range request of bytes without validators may be conditional on: the download's
// date, usable for bytes of an earlier download (kept) or of an earlier try of this one.
struct ResumeDate {
  const std::string& text;
  bool kept = false;
};

// Looks at `partial` and builds the request of a try of `info` from `url`; `firstTry` is true
// for the file's first try in this download.
PreparedTry PrepareTry(const BundleInfo& info, PartialFile& partial, std::string url, bool firstTry, ResumeDate date);

// How a try's transfer ended.
struct ConcludedTry {
  enum class End { Arrived, Failed, Storage } end = End::Failed;
  std::string error;        // for Failed and Storage
  bool progressed = false;  // Failed after bytes that were received and kept for the next try
};

// True when `transfer` brought the file whole (the end ConcludeTry calls Arrived): the only end
// that leaves the file's validators alone.
bool Arrived(const web::Transfer& transfer);

// Reads the end of `transfer`, a try of `partial` that continued from `present` bytes, and
// leaves the folder as the next try needs it.
ConcludedTry ConcludeTry(const web::Transfer& transfer, PartialFile& partial, std::uint64_t present);

}  // namespace assets::detail
