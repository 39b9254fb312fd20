// assets::detail::DownloadPlanning: before a download's transfers begin, finds for each chunked
// bundle what it will actually cost: its chunk index (fetched and checked against the signed
// manifest), the chunks the cache already holds, and the ranges of its packed file to fetch.
//
// The indexes are small and come first, a few at a time (the download's concurrency). Each one is
// checked (its SHA-256 against the manifest's, then the index's own strict decoding against the
// bundle's size) and kept in the cache's chunks folder, so the bundle, once in the cache, is a
// source of chunks for the next update. The chunk store is built from the cache's bundles that
// have their index kept beside them; a chunk found there becomes a copy, the rest fetched ranges.
// A bundle whose index cannot be had, or whose chunked download would send no fewer bytes than the
// whole file, downloads whole, with a log line saying why.
//
// Main thread (the operation); the checks, the index files and the store are a worker job.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/assets/ChunkPlan.h"
#include "platform/assets/Chunks.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Services.h"
#include "platform/assets/Worker.h"

namespace assets::detail {

// A bundle to download by chunks: its index and the plan made from the cache.
struct ChunkedPlan {
  std::shared_ptr<const chunks::ChunkIndex> index;
  chunks::ChunkPlan plan;
};

class DownloadPlanning final : public AsyncOperation {
 public:
  // Plans the files of `files` that have an index (the rest download whole) into the cache at
  // `cacheRoot`.
  DownloadPlanning(std::string packageName, const std::vector<BundleInfo>& files, std::filesystem::path cacheRoot,
                   std::shared_ptr<IRemoteServices> remote, int concurrency, int timeoutSeconds);
  ~DownloadPlanning() override;

  // Once done (it always succeeds): a plan per file, in the order given; none for a file that
  // downloads whole.
  const std::vector<std::optional<ChunkedPlan>>& Plans() const { return _plans; }

 protected:
  void InternalStart() override;
  void InternalUpdate() override;
  // Blocks until the plans are made (the index fetches' answers come through the main queue).
  void InternalWaitForComplete() override;

 private:
  struct Fetching;
  void SendFetches();

  std::string _packageName;
  std::vector<BundleInfo> _files;         // the chunked ones
  std::vector<std::size_t> _positions;    // each one's place in the list given
  std::filesystem::path _cacheRoot;
  std::shared_ptr<IRemoteServices> _remote;
  int _concurrency;
  int _timeout;
  std::vector<Fetching> _fetches;
  std::size_t _next = 0;  // the next index to fetch
  std::vector<std::optional<std::string>> _bodies;  // the fetched indexes, by file
  std::shared_ptr<Slot<std::vector<std::optional<ChunkedPlan>>>> _planned;
  std::vector<std::optional<ChunkedPlan>> _plans;
};

}  // namespace assets::detail
