// Planning a chunked bundle's download: which of its chunks the device already holds in bundles
// it has cached (copied locally), and which byte ranges of the packed file it must fetch.
//
// A ChunkStore maps chunk hashes to where those chunks lie in the plain bundles of the cache (the
// previous versions' bundles of the package, with their indexes). PlanChunks walks the new
// bundle's index: a chunk the store knows is a copy; the others are fetched, neighbours merged
// into one range where the gap between them is small (the gap's chunks then come with the range
// and are unpacked from it rather than copied, so no byte is fetched and thrown away). A copy is
// only a candidate: the copier checks the chunk's SHA-256 as it reads it, and a chunk that fails
// there is fetched instead (FetchInstead), so a damaged cached bundle is never copied from.
//
// Not thread-bound: plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Chunks.h"

namespace assets::chunks {

// Where a chunk's plain bytes lie in a cached bundle.
struct LocalChunk {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// The chunks of the bundles a device has cached, by plain SHA-256.
class ChunkStore {
 public:
  // Adds every chunk of a cached plain bundle whose index is `index`.
  void AddBundle(const std::filesystem::path& file, const ChunkIndex& index);
  // Where the chunk lies, or null when no cached bundle holds it.
  const LocalChunk* Find(const Chunk& chunk) const;
  bool empty() const { return _chunks.empty(); }

 private:
  std::unordered_map<std::string, LocalChunk> _chunks;
};

// One range of the packed file to fetch: the packed bytes [begin, end) hold chunks `first` to
// `last` of the index (inclusive), one after another.
struct FetchRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

struct ChunkPlan {
  std::vector<std::pair<std::size_t, LocalChunk>> copies;  // (chunk number, where it lies)
  std::vector<FetchRange> fetches;                          // ascending, never overlapping

  // The packed bytes the fetches transfer.
  std::uint64_t FetchBytes() const;
};

// The packed-file gap below which two fetched ranges become one.
inline constexpr std::uint64_t kCoalesceGap = 32 * 1024;

// Plans the download of the bundle whose index is `target`.
ChunkPlan PlanChunks(const ChunkIndex& target, const ChunkStore& store, std::uint64_t coalesceGap = kCoalesceGap);

// Turns the copy of chunk `number`, found damaged, into a fetch, merged with its neighbours as
// PlanChunks would.
void FetchInstead(ChunkPlan& plan, const ChunkIndex& target, std::size_t number,
                  std::uint64_t coalesceGap = kCoalesceGap);

}  // namespace assets::chunks
