#include "platform/assets/DownloadTry.h"

#include <cerrno>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/assets/Internal.h"
#include "platform/web/Transfer.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

// The validators remembered beside a partial file, so a later range request can be conditional.
struct Validators {
  std::string etag, lastModified, started;
  bool found = false;  // their file stands beside the partial
};

Validators ReadValidators(const fs::path& file) {
  Validators meta;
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

void WriteValidators(const fs::path& file, const Validators& meta) {
  const nlohmann::json j{{"etag", meta.etag}, {"lastModified", meta.lastModified}, {"started", meta.started}};
  std::ofstream(file, std::ios::trunc) << j.dump();
}

// The bytes a partial file holds that can belong to the file (0 when none, or when what stands
// under its name cannot: a folder, say, or more bytes than the file has, which are removed).
std::uint64_t PresentBytes(const BundleInfo& info, PartialFile& partial) {
  if (std::exchange(partial.knownAbsent, false)) return 0;  // a retry looks at what its try left
  std::error_code error;
  const std::uint64_t have = fs::file_size(partial.bytes, error);
  if (error == std::errc::no_such_file_or_directory) return 0;
  if (!error && have <= info.size) return have;
  fs::remove_all(partial.bytes, error);
  partial.RemoveValidators();
  return 0;
}

// The condition of a range request continuing `partial`'s bytes; empty when there is none.
web::Headers::value_type RangeCondition(PartialFile& partial, bool firstTry, ResumeDate date) {
  const Validators meta = ReadValidators(partial.validators);
  partial.hasValidators = meta.found;
  if (!meta.etag.empty() && meta.etag.rfind("W/", 0) != 0) return {"If-Range", meta.etag};
  if (!meta.lastModified.empty()) return {"If-Range", meta.lastModified};
  if (!meta.started.empty()) return {"If-Unmodified-Since", meta.started};
  // Bytes of this download, or of one that began no later than the date the cache keeps.
  if (!date.text.empty() && (date.kept || !firstTry)) return {"If-Unmodified-Since", date.text};
  return {};
}

// True for a 206 answer whose range begins at byte `present`.
bool ContinuesAt(const web::Transfer& transfer, std::uint64_t present) {
  if (transfer.StatusCode() != 206) return false;
  const auto range = transfer.ResponseHeader("Content-Range");
  return range && range->rfind("bytes " + std::to_string(present) + "-", 0) == 0;
}

}  // namespace

void PartialFile::RemoveValidators() {
  std::error_code ignored;
  fs::remove(validators, ignored);
  hasValidators = false;
}

void PartialFile::Discard() {
  std::error_code ignored;
  fs::remove(bytes, ignored);
  RemoveValidators();
}

PreparedTry PrepareTry(const BundleInfo& info, PartialFile& partial, std::string url, bool firstTry, ResumeDate date) {
  const bool looked = !partial.knownAbsent;
  PreparedTry prepared;
  prepared.present = PresentBytes(info, partial);
  if (prepared.present == info.size && prepared.present > 0) {
    prepared.complete = true;  // everything arrived before (the process ended before the check)
    return prepared;
  }
  web::Request& request = prepared.request;
  request.url = std::move(url);
  request.webOnly = true;  // content comes from the content server, never from local files
  // A try fails when no byte has come for the time-out, however long a file that keeps arriving
  // takes; the next try continues from what it has.
  request.timeoutSeconds = 0;
  // The file is no longer than its manifest says (the target's maxSize): more is a failed try,
  // never a larger file. The answer goes to the file, so no limit for memory applies.
  request.maxBodyBytes = web::kNoBodyLimit;
  // The answer's headers matter only for a try that fails (what the next one continues from).
  request.headersOnSuccess = false;
  request.file = web::FileTarget{partial.bytes, false, info.size};
  if (prepared.present > 0) {
    auto condition = RangeCondition(partial, firstTry, date);
    if (condition.first.empty())
      prepared.present = 0;  // nothing to make the range request conditional on: start over
    else
      request.headers.push_back(std::move(condition));
  }
  if (prepared.present == 0 && looked) {
    std::error_code error;
    fs::remove(partial.bytes, error);
    // Validators of other bytes.
    if (partial.hasValidators || fs::exists(partial.validators, error)) partial.RemoveValidators();
  }
  request.file->resume = prepared.present > 0;
  return prepared;
}

bool Arrived(const web::Transfer& transfer) {
  const long status = transfer.StatusCode();
  return transfer.GetOutcome() == web::Outcome::Success && (status == 200 || status == 206 || status == 0);
}

ConcludedTry ConcludeTry(const web::Transfer& transfer, PartialFile& partial, std::uint64_t present) {
  using End = ConcludedTry::End;
  const long status = transfer.StatusCode();
  if (Arrived(transfer)) return {End::Arrived, {}, false};
  // The device refused the bytes: no other try can do better until the player makes room.
  if (IsStorageError(transfer.FileError())) return {End::Storage, transfer.Error(), false};
  const std::string error =
      std::string(transfer.OutcomeText()) + (transfer.Error().empty() ? "" : ": " + transfer.Error());
  if (transfer.FileError() == EFBIG) {
    // More bytes than the manifest's size, announced or sent: whatever they are, not this file.
    partial.Discard();
    return {End::Failed, transfer.Error(), false};
  }
  // A 206 for exactly the rest that then stalled or dropped did agree to continue: the bytes stay
  // for the next try.
  const bool refusedToContinue = status == 412 || status == 416 ||
                                 (present > 0 && transfer.DownloadedBytes() == 0 && status != 0 &&
                                  !ContinuesAt(transfer, present));
  if (refusedToContinue) {
    // The server would not continue these bytes (changed, or no ranges): the next try starts over.
    partial.Discard();
    return {End::Failed, error, false};
  }
  if (status != 200 && status != 206) return {End::Failed, error, false};
  // Interrupted: remember the validators so the next try can continue conditionally.
  Validators meta = ReadValidators(partial.validators);
  if (auto etag = transfer.ResponseHeader("ETag")) meta.etag = *etag;
  if (auto modified = transfer.ResponseHeader("Last-Modified")) meta.lastModified = *modified;
  WriteValidators(partial.validators, meta);
  partial.hasValidators = true;
  return {End::Failed, error, transfer.DownloadedBytes() > 0};
}

}  // namespace assets::detail
