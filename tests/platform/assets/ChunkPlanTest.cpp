// Planning a chunked download: what a device holds is copied, only the rest is fetched, and a copy
// found damaged is fetched instead.
#include "platform/assets/ChunkPlan.h"

#include <gtest/gtest.h>


#include "support/RandomBytes.h"

namespace assets::chunks {
namespace {

using testing_support::RandomBytes;

// Every chunk of the target is either copied or inside exactly one fetched range.
void ExpectEveryChunkOnce(const ChunkPlan& plan, const ChunkIndex& target) {
  std::vector<int> seen(target.chunks.size());
  for (const auto& copy : plan.copies) ++seen[copy.first];
  std::uint64_t end = 0;
  for (const FetchRange& range : plan.fetches) {
    EXPECT_GE(range.begin, end) << "ranges ascend and never overlap";
    EXPECT_EQ(range.begin, target.packedOffsets[range.first]);
    EXPECT_EQ(range.end, target.packedOffsets[range.last + 1]);
    for (std::size_t i = range.first; i <= range.last; ++i) ++seen[i];
    end = range.end;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "chunk " << i;
}

TEST(ChunkPlan, a_replaced_megabyte_fetches_little_more_than_its_own_chunks) {
  const auto old = RandomBytes(16 << 20, 1);
  auto changed = old;
  const auto replacement = RandomBytes(1 << 20, 2);
  std::copy(replacement.begin(), replacement.end(), changed.begin() + (7 << 20));
  const PackedBundle before = PackChunks(old);
  const PackedBundle after = PackChunks(changed);

  ChunkStore store;
  store.AddBundle("bundles/old.bundle", before.index);
  const ChunkPlan plan = PlanChunks(after.index, store);
  ExpectEveryChunkOnce(plan, after.index);
  EXPECT_GE(plan.FetchBytes(), replacement.size());
  EXPECT_LE(plan.FetchBytes(), replacement.size() + 2 * ChunkSizes{}.max + kCoalesceGap);
  EXPECT_EQ(plan.fetches.size(), 1u);
  for (const auto& copy : plan.copies) EXPECT_EQ(copy.second.file, "bundles/old.bundle");
}

TEST(ChunkPlan, without_cached_chunks_the_whole_packed_file_is_one_range) {
  const PackedBundle bundle = PackChunks(RandomBytes(3 << 20, 3));
  const ChunkPlan plan = PlanChunks(bundle.index, ChunkStore{});
  ASSERT_EQ(plan.fetches.size(), 1u);
  EXPECT_EQ(plan.fetches[0].begin, 0u);
  EXPECT_EQ(plan.fetches[0].end, bundle.index.PackedSize());
  EXPECT_TRUE(plan.copies.empty());
}

TEST(ChunkPlan, a_copy_found_damaged_is_fetched_and_merged_with_its_neighbours) {
  const auto old = RandomBytes(8 << 20, 4);
  auto changed = old;
  changed[(2 << 20)] ^= 1;
  changed[(6 << 20)] ^= 1;
  const PackedBundle before = PackChunks(old);
  const PackedBundle after = PackChunks(changed);
  ChunkStore store;
  store.AddBundle("old", before.index);
  ChunkPlan plan = PlanChunks(after.index, store, /*coalesceGap=*/0);
  ASSERT_EQ(plan.fetches.size(), 2u);

  // The chunk right after the first fetched one turns out damaged in the cache.
  const std::size_t damaged = plan.fetches[0].last + 1;
  FetchInstead(plan, after.index, damaged, 0);
  ExpectEveryChunkOnce(plan, after.index);
  ASSERT_EQ(plan.fetches.size(), 2u);
  EXPECT_EQ(plan.fetches[0].last, damaged);
}

}  // namespace
}  // namespace assets::chunks
