/*
 * Decides which chunks of a target bundle are copied from local bundles and which packed byte
 * ranges are fetched. ChunkStore maps chunk content to a local place; PlanChunks looks up each
 * target chunk there, merges the missing ones into ranges and drops copies those ranges cover.
 * FetchInstead later moves one chunk from copies to fetches by the same steps, so a chunk is never
 * in both.
 */
#include "platform/assets/ChunkPlan.h"

#include <algorithm>

namespace assets::chunks {
namespace {

std::string Key(const Chunk& chunk) {
  // The hash has a fixed length, so the decimal size after it cannot be confused with it.
  return std::string(chunk.sha256.begin(), chunk.sha256.end()) + std::to_string(chunk.plainSize);
}

// Merges ranges that touch or lie within `gap` of each other; `ranges` ascending.
std::vector<FetchRange> Coalesce(std::vector<FetchRange> ranges, std::uint64_t gap) {
  std::vector<FetchRange> merged;
  for (const FetchRange& range : ranges) {
    // With gap 10, chunk 0 at 0-100 and chunk 2 at 108-200 merge into 0-200, which also brings
    // chunk 1. Taking the later range's end as it stands relies on ascending ranges that do not
    // overlap.
    if (!merged.empty() && range.begin <= merged.back().end + gap) {
      merged.back().end = range.end;
      merged.back().last = range.last;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

FetchRange RangeOf(const ChunkIndex& target, std::size_t number) {
  // The end is the next chunk's offset, so packedOffsets needs one entry more than there are
  // chunks.
  return {target.packedOffsets[number], target.packedOffsets[number + 1], number, number};
}

// Drops the copies of chunks that a fetched range now brings.
void DropCopiesInFetches(ChunkPlan& plan) {
  std::erase_if(plan.copies, [&](const auto& copy) {
    return std::any_of(plan.fetches.begin(), plan.fetches.end(), [&](const FetchRange& range) {
      return copy.first >= range.first && copy.first <= range.last;
    });
  });
}

}  // namespace

void ChunkStore::AddBundle(const std::filesystem::path& file, const ChunkIndex& index) {
  // try_emplace keeps the first place found for a chunk, so bundles added earlier win.
  for (std::size_t i = 0; i < index.chunks.size(); ++i)
    _chunks.try_emplace(Key(index.chunks[i]), LocalChunk{file, index.plainOffsets[i], index.chunks[i].plainSize});
}

const LocalChunk* ChunkStore::Find(const Chunk& chunk) const {
  const auto found = _chunks.find(Key(chunk));
  return found == _chunks.end() ? nullptr : &found->second;
}

std::uint64_t ChunkPlan::FetchBytes() const {
  std::uint64_t bytes = 0;
  for (const FetchRange& range : fetches) bytes += range.end - range.begin;
  return bytes;
}

ChunkPlan PlanChunks(const ChunkIndex& target, const ChunkStore& store, std::uint64_t coalesceGap) {
  ChunkPlan plan;
  std::vector<FetchRange> missing;
  for (std::size_t i = 0; i < target.chunks.size(); ++i) {
    if (const LocalChunk* local = store.Find(target.chunks[i]))
      plan.copies.emplace_back(i, *local);
    else
      missing.push_back(RangeOf(target, i));
  }
  plan.fetches = Coalesce(std::move(missing), coalesceGap);
  DropCopiesInFetches(plan);
  return plan;
}

// `number` must not already lie in a fetched range, which holds for any chunk still in
// plan.copies. Copies are erased in place, so references into them do not survive the call.
void FetchInstead(ChunkPlan& plan, const ChunkIndex& target, std::size_t number, std::uint64_t coalesceGap) {
  std::erase_if(plan.copies, [&](const auto& copy) { return copy.first == number; });
  auto ranges = std::move(plan.fetches);
  const FetchRange added = RangeOf(target, number);
  // Inserted by offset to keep the ascending order Coalesce needs.
  ranges.insert(std::upper_bound(ranges.begin(), ranges.end(), added,
                                 [](const FetchRange& a, const FetchRange& b) { return a.begin < b.begin; }),
                added);
  plan.fetches = Coalesce(std::move(ranges), coalesceGap);
  DropCopiesInFetches(plan);
}

}  // namespace assets::chunks
