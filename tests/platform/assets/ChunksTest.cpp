// Chunked bundles: cuts that follow the content, packing that reproduces itself, and indexes and
// chunks that are refused when they are not what they claim.
#include "platform/assets/Chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/RandomBytes.h"

namespace assets::chunks {
namespace {

using testing_support::RandomBytes;

// Gathers the SHA-256 of each chunk into a set, so position and repeats drop out: two chunks with
// equal content become one entry, and a chunk that merely moved still matches.
std::set<std::string> ChunkHashes(const PackedBundle& bundle) {
  std::set<std::string> hashes;
  for (const Chunk& chunk : bundle.index.chunks) hashes.emplace(chunk.sha256.begin(), chunk.sha256.end());
  return hashes;
}

// Counts the chunks of `after` whose hash `before` lacks, which are the ones an update would have
// to fetch. Offsets play no part, so chunks shifted by an insertion still count as old, while new
// content that occurs twice counts twice.
std::size_t NewChunks(const PackedBundle& before, const PackedBundle& after) {
  const auto old = ChunkHashes(before);
  return std::count_if(after.index.chunks.begin(), after.index.chunks.end(), [&](const Chunk& chunk) {
    return !old.contains(std::string(chunk.sha256.begin(), chunk.sha256.end()));
  });
}

TEST(Chunks, chunk_lengths_stay_within_their_bounds_and_cover_the_data) {
  const ChunkSizes sizes;
  const auto data = RandomBytes(4 << 20, 1);
  const auto lengths = CutChunks(data, {}, sizes);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    total += lengths[i];
    EXPECT_LE(lengths[i], sizes.max);
    // The last chunk takes whatever remains, so only the ones before it are held to the minimum.
    if (i + 1 < lengths.size()) {
      EXPECT_GE(lengths[i], sizes.min);
    }
  }
  EXPECT_EQ(total, data.size());
  // Cuts follow the content: around the average, not one chunk per max.
  EXPECT_GT(lengths.size(), data.size() / sizes.max * 2);
}

TEST(Chunks, an_insertion_or_a_replacement_changes_only_the_chunks_around_it) {
  const auto data = RandomBytes(8 << 20, 2);
  const PackedBundle before = PackChunks(data);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> changed;
  };
  // An insertion moves everything behind it by 1000 bytes. With cuts at fixed offsets nearly all
  // chunks after 3 MiB would get new hashes; cuts that follow the content must fall back into
  // step.
  auto inserted = data;
  const auto extra = RandomBytes(1000, 3);
  inserted.insert(inserted.begin() + (3 << 20), extra.begin(), extra.end());
  // Same length as the original: 300 bytes at 5 MiB are overwritten, so nothing behind them moves.
  auto replaced = data;
  std::fill(replaced.begin() + (5 << 20), replaced.begin() + (5 << 20) + 300, 0);
  auto appended = data;
  appended.insert(appended.end(), extra.begin(), extra.begin() + 22);
  for (const Case& change : {Case{"inserted", inserted}, Case{"replaced", replaced}, Case{"appended", appended}}) {
    SCOPED_TRACE(change.what);
    // The limit is above one because an edit can also move the cuts next to it, which gives a
    // neighbouring chunk new content too.
    EXPECT_LE(NewChunks(before, PackChunks(change.changed)), 3u);
  }
}

TEST(Chunks, asset_boundaries_are_cuts_where_the_chunk_before_is_long_enough) {
  const ChunkSizes sizes;
  const auto data = RandomBytes(1 << 20, 4);
  const std::vector<std::uint64_t> boundaries = {100, 40000, 300000, 300100, 700000, 700500, 900000};
  const auto lengths = CutChunks(data, boundaries, sizes);
  // Running sums of the lengths, from 0 to the data's end. They ascend, as the binary search below
  // requires, and the leading 0 gives every boundary a cut at or before it.
  std::vector<std::uint64_t> cuts = {0};
  for (auto length : lengths) cuts.push_back(cuts.back() + length);
  std::size_t taken = 0;
  for (auto boundary : boundaries) {
    SCOPED_TRACE(boundary);
    // The first cut past the boundary; the one before it is the last cut not past it. For boundary
    // 100 that is 0, so 100 passes only by being less than the minimum away from 0.
    const auto after = std::upper_bound(cuts.begin(), cuts.end(), boundary);
    const std::uint64_t before = *(after - 1);
    // A boundary is a cut unless it lies within a chunk's minimum of the cut before it.
    if (before == boundary) {
      ++taken;
    } else {
      EXPECT_LT(boundary - before, sizes.min);
    }
  }
  EXPECT_EQ(std::find(cuts.begin(), cuts.end(), 100), cuts.end()) << "no chunk is shorter than the minimum";
  // Keeps the loop above from passing on its second branch alone, with hardly a boundary ever used
  // as a cut.
  EXPECT_GE(taken, 3u);
}

TEST(Chunks, small_assets_before_a_long_one_end_their_chunk_where_it_begins) {
  // A table and small texts, then a long incompressible asset: a change among the small ones must
  // not cost a chunk of the long one.
  const auto data = RandomBytes(1 << 20, 5);
  const std::vector<std::uint64_t> boundaries = {300, 700, 1500, 2000, 600000};
  const auto lengths = CutChunks(data, boundaries);
  ASSERT_FALSE(lengths.empty());
  // The long asset spans 2000 to 600000. The first chunk holds all the small ones and ends exactly
  // there; 300, 700 and 1500 make no cuts of their own.
  EXPECT_EQ(lengths[0], 2000u);
  std::uint64_t at = 0;
  bool cutAtSecond = false;
  // `at` becomes the end of the current chunk before it is compared. `|=` evaluates its right side
  // every time, so the sum keeps advancing after a match, which `||` would prevent.
  for (auto length : lengths) cutAtSecond |= (at += length) == 600000;
  EXPECT_TRUE(cutAtSecond);  // the second long asset begins a chunk as well
}

TEST(Chunks, packing_is_reproducible_and_every_chunk_unpacks_to_its_bytes) {
  std::vector<std::uint8_t> data;
  const std::string line = "{\"key\": 70000220, \"text\": \"Welcome, commander\"}\n";
  while (data.size() < (3 << 20)) data.insert(data.end(), line.begin(), line.end());
  // Noise hardly compresses, so the data covers both kinds of chunk. About 1 MiB of the 4 MiB
  // stays nearly full size, and the text must shrink enough to bring the total under half.
  const auto noise = RandomBytes(1 << 20, 5);
  data.insert(data.end(), noise.begin(), noise.end());

  const PackedBundle first = PackChunks(data);
  const PackedBundle second = PackChunks(data);
  EXPECT_EQ(first.packed, second.packed);
  EXPECT_EQ(EncodeChunkIndex(first.index), EncodeChunkIndex(second.index));
  EXPECT_LT(first.packed.size(), data.size() / 2);

  std::vector<std::uint8_t> rebuilt, plain;
  // A view into `first.packed`, not a copy, so `first` has to outlive it.
  const auto packed = std::span(reinterpret_cast<const std::uint8_t*>(first.packed.data()), first.packed.size());
  for (std::size_t i = 0; i < first.index.chunks.size(); ++i) {
    const Chunk& chunk = first.index.chunks[i];
    const auto result = UnpackChunk(packed.subspan(first.index.packedOffsets[i], chunk.packedSize), chunk, plain);
    ASSERT_TRUE(result.ok()) << result.error();
    // `plain` is reused by the next call, so its bytes are taken now. The final comparison also
    // shows that each call replaces the buffer's content instead of adding to it.
    rebuilt.insert(rebuilt.end(), plain.begin(), plain.end());
  }
  EXPECT_EQ(rebuilt, data);
}

TEST(Chunks, a_damaged_chunk_is_refused) {
  const auto data = RandomBytes(200000, 6);
  const PackedBundle bundle = PackChunks(data);
  const Chunk& chunk = bundle.index.chunks[0];
  // The first chunk's packed bytes open the packed file, so a prefix of `packedSize` bytes is the
  // whole chunk.
  std::vector<std::uint8_t> packed(bundle.packed.begin(), bundle.packed.begin() + chunk.packedSize);
  std::vector<std::uint8_t> plain;
  // The intact chunk must unpack first; otherwise the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(UnpackChunk(packed, chunk, plain).ok());

  auto flipped = packed;
  flipped[flipped.size() / 2] ^= 0x20;
  EXPECT_FALSE(UnpackChunk(flipped, chunk, plain).ok());
  // The packed bytes are intact here and only the expected hash differs, so the hash comparison
  // alone can refuse, and its exact message can be checked.
  Chunk otherHash = chunk;
  otherHash.sha256[0] ^= 1;
  EXPECT_EQ(UnpackChunk(packed, otherHash, plain).error(), "the chunk fails its SHA-256");
  EXPECT_FALSE(UnpackChunk(std::span(packed).first(packed.size() - 1), chunk, plain).ok());
}

TEST(Chunks, an_index_that_is_not_what_it_claims_is_refused) {
  const auto data = RandomBytes(600000, 7);
  const PackedBundle bundle = PackChunks(data);
  const std::string good = EncodeChunkIndex(bundle.index);
  auto bytes = [](const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  const auto decoded = DecodeChunkIndex(bytes(good), data.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->packedOffsets, bundle.index.packedOffsets);

  // Returns a copy of the good index with four bytes at `offset` overwritten, lowest byte first:
  // 1000 is 0x3e8 and is written as e8 03 00 00. The cases use offset 4 for the format, 8 for the
  // chunk count, and 12 and 16 for the first chunk's plain and packed sizes.
  auto withField = [&](std::size_t offset, std::uint32_t value) {
    std::string text = good;
    for (int i = 0; i < 4; ++i) text[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return text;
  };
  struct Case {
    const char* what;
    std::string index;
    std::uint64_t size;
    // The exact message expected; when empty, any refusal will do.
    std::string error;
  };
  // Each case spoils one thing and leaves the rest valid. The last keeps the index intact and
  // changes only the bundle size it is checked against, so its chunk lengths add up to one byte
  // too few.
  const Case cases[] = {
      {"foreign", "PNG\x0d" + good.substr(4), data.size(), "not a chunk index"},
      {"short", good.substr(0, 8), data.size(), "not a chunk index"},
      {"other format", withField(4, 2), data.size(), "chunk index of format 2, not 1"},
      {"truncated", good.substr(0, good.size() - 1), data.size(), ""},
      {"more chunks than entries", withField(8, 1000), data.size(), ""},
      {"an empty chunk", withField(12, 0), data.size(), "chunk 0 of 0 bytes"},
      {"a chunk past the maximum", withField(12, 1 << 30), data.size(), ""},
      {"a packed size no frame has", withField(16, 1 << 30), data.size(), ""},
      {"another bundle's size", good, data.size() + 1, ""},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.what);
    const auto result = DecodeChunkIndex(bytes(bad.index), bad.size);
    ASSERT_FALSE(result.ok());
    if (!bad.error.empty()) {
      EXPECT_EQ(result.error(), bad.error);
    }
  }
}

}  // namespace
}  // namespace assets::chunks
