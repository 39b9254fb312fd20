// Chunked, compressed bundles: how a bundle is cut into content-defined chunks, how each chunk is
// compressed, and the chunk index that lets a device fetch only the chunks it lacks.
//
// A bundle of N bytes is cut into chunks whose boundaries depend on the bytes around them, not on
// their offsets (a rolling hash over a 64-byte window), so inserting bytes shifts no later
// boundary: a changed asset changes the chunks it lies in and, at most, one on either side. Asset
// boundaries are taken as cuts where the chunk before them is long enough, or where a long asset
// begins, which keeps a new or replaced asset's chunks its own. Each chunk is one independent zstd frame; the packed file
// ("<bundle file>.zst" on the content server) is the frames one after another, which is itself a
// valid zstd stream. The index lists, per chunk, its size before and after compression and the
// SHA-256 of its plain bytes; offsets follow from the sizes, so an index cannot state overlapping
// or out-of-order chunks.
//
// Index file (little-endian): "SHCK", format 1 (u32), chunk count (u32), then per chunk its plain
// size (u32), its packed size (u32) and its plain SHA-256 (32 bytes).
//
// Not thread-bound: pure functions. PackChunks compresses on the calling thread and as many
// helper threads as the machine has cores; the output is the same whatever the thread count.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace assets::chunks {

// Chunk sizes. The average is a power of two; a chunk is never longer than `max`, nor shorter than
// `min` but the last one and one that ends where a long asset begins.
struct ChunkSizes {
  std::uint32_t min = 16 * 1024;
  std::uint32_t average = 64 * 1024;
  std::uint32_t max = 256 * 1024;
};

// The zstd level the content builder packs with. Measured on 64 KiB chunks of text, JSON and a raw
// RGBA texture: level 9 packs within 1 % of levels 12 and 15 at a third of their time and 10-20 %
// smaller than level 3; level 19 is 15-45 % smaller again at six times the time of level 9.
inline constexpr int kPackLevel = 9;

// The names beside a chunked bundle's file, on the content server and (the index) in the cache.
inline std::string PackedFileName(const std::string& bundleFile) { return bundleFile + ".zst"; }
inline std::string IndexFileName(const std::string& bundleFile) { return bundleFile + ".chunks"; }

// A chunk of the index: its plain and packed sizes and its plain bytes' SHA-256 (32 bytes).
struct Chunk {
  std::uint32_t plainSize = 0;
  std::uint32_t packedSize = 0;
  std::array<std::uint8_t, 32> sha256{};
};

// A bundle's chunk index, with the offsets that follow from it.
struct ChunkIndex {
  std::vector<Chunk> chunks;
  std::vector<std::uint64_t> plainOffsets;   // one per chunk, then the plain total
  std::vector<std::uint64_t> packedOffsets;  // one per chunk, then the packed total

  std::uint64_t PlainSize() const { return plainOffsets.empty() ? 0 : plainOffsets.back(); }
  std::uint64_t PackedSize() const { return packedOffsets.empty() ? 0 : packedOffsets.back(); }
};

// The lengths of the chunks of `data`, cut where its content says, and at the given offsets
// (ascending; asset boundaries) where the chunk before them is at least `sizes.min` long or the
// stretch after them, to the next offset or the end, is at least `sizes.average` long.
std::vector<std::uint32_t> CutChunks(std::span<const std::uint8_t> data,
                                     std::span<const std::uint64_t> preferredCuts = {},
                                     const ChunkSizes& sizes = {});

// A bundle cut, compressed and indexed: `packed` is the packed file's bytes.
struct PackedBundle {
  std::string packed;
  ChunkIndex index;
};

// Cuts `data` (CutChunks) and compresses every chunk at `level`.
PackedBundle PackChunks(std::span<const std::uint8_t> data, std::span<const std::uint64_t> preferredCuts = {},
                        int level = kPackLevel, const ChunkSizes& sizes = {});

// The index file's bytes.
std::string EncodeChunkIndex(const ChunkIndex& index);

// Reads an index file. Refuses a short, long or foreign file, a chunk of no bytes or of more than
// `maxChunk`, a packed size no zstd frame of that chunk can have, and an index whose plain total
// differs from `expectedPlainSize`, naming what is wrong.
core::Result<ChunkIndex> DecodeChunkIndex(std::span<const std::uint8_t> bytes, std::uint64_t expectedPlainSize,
                                          std::uint32_t maxChunk = ChunkSizes{}.max);

// Decompresses one chunk's packed bytes into `plain` (resized to the chunk's plain size) and
// checks them against the chunk's size and SHA-256; a chunk that fails is an error naming why.
core::Result<void> UnpackChunk(std::span<const std::uint8_t> packed, const Chunk& chunk, std::vector<std::uint8_t>& plain);

}  // namespace assets::chunks
