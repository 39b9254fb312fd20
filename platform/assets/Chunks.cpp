#include "platform/assets/Chunks.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/crypto/Crypto.h"

namespace assets::chunks {
namespace {

// [SECTION] Content-defined cuts

// The rolling hash's table: one fixed pseudo-random word per byte value (splitmix64 from a fixed
// seed), so every build of every machine cuts the same bytes the same way.
constexpr std::array<std::uint64_t, 256> MakeGearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x6c61756e63686572ULL;
  for (auto& word : table) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// A mask of the hash's top `bits` bits: the top bits of the shifted sum depend on the last 64
// bytes, the low ones only on the last few.
constexpr std::uint64_t TopBits(int bits) { return bits <= 0 ? 0 : ~0ULL << (64 - bits); }

// The length of the next chunk of `data`: normalised cutting, a stricter mask before the average
// length and a looser one after it, so lengths gather around the average.
std::size_t NextCut(const std::uint8_t* data, std::size_t length, const ChunkSizes& sizes) {
  if (length <= sizes.min) return length;
  const int bits = std::countr_zero(sizes.average);
  const std::uint64_t strict = TopBits(bits + 2);
  const std::uint64_t loose = TopBits(bits - 2);
  const std::size_t normal = std::min<std::size_t>(sizes.average, length);
  const std::size_t end = std::min<std::size_t>(sizes.max, length);
  std::uint64_t hash = 0;
  std::size_t i = sizes.min;
  for (; i < normal; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & strict) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & loose) == 0) return i + 1;
  }
  return end;
}

// [SECTION] Index encoding

constexpr char kMagic[4] = {'S', 'H', 'C', 'K'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEntrySize = 40;

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
std::uint32_t GetU32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// Each chunk's offsets are the sums of the sizes before it; the last entry is the total.
void FillOffsets(ChunkIndex& index) {
  index.plainOffsets.assign(1, 0);
  index.packedOffsets.assign(1, 0);
  for (const Chunk& chunk : index.chunks) {
    index.plainOffsets.push_back(index.plainOffsets.back() + chunk.plainSize);
    index.packedOffsets.push_back(index.packedOffsets.back() + chunk.packedSize);
  }
}

// [SECTION] Compression

struct CompressContext {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ~CompressContext() { ZSTD_freeCCtx(context); }
};

std::string CompressChunk(CompressContext& compressor, std::span<const std::uint8_t> plain, int level) {
  std::string packed(ZSTD_compressBound(plain.size()), '\0');
  const std::size_t written = ZSTD_compressCCtx(compressor.context, packed.data(), packed.size(), plain.data(),
                                                plain.size(), level);
  // Compressing into a buffer of ZSTD_compressBound bytes cannot fail but for want of memory.
  if (ZSTD_isError(written)) throw std::bad_alloc();
  packed.resize(written);
  return packed;
}

}  // namespace

// [SECTION] Cutting and packing

std::vector<std::uint32_t> CutChunks(std::span<const std::uint8_t> data, std::span<const std::uint64_t> preferredCuts,
                                     const ChunkSizes& sizes) {
  std::vector<std::uint32_t> lengths;
  std::size_t position = 0;
  auto preferred = preferredCuts.begin();
  while (position < data.size()) {
    std::size_t cut = NextCut(data.data() + position, data.size() - position, sizes);
    // The first asset boundary before the content's cut wins when it is at least `min` into the
    // chunk, or when a long asset (of the average or more) begins there: the small assets before
    // it then make a short chunk of their own, so a change among them never costs a chunk of the
    // long one (a bundle's table and its small texts before a large texture, say).
    while (preferred != preferredCuts.end() && *preferred <= position) ++preferred;
    for (auto at = preferred; at != preferredCuts.end() && *at < position + cut; ++at) {
      const std::uint64_t next = std::next(at) != preferredCuts.end() ? *std::next(at) : data.size();
      if (*at - position >= sizes.min || next - *at >= sizes.average) {
        cut = *at - position;
        break;
      }
    }
    lengths.push_back(static_cast<std::uint32_t>(cut));
    position += cut;
  }
  return lengths;
}

PackedBundle PackChunks(std::span<const std::uint8_t> data, std::span<const std::uint64_t> preferredCuts, int level,
                        const ChunkSizes& sizes) {
  const std::vector<std::uint32_t> lengths = CutChunks(data, preferredCuts, sizes);
  std::vector<std::uint64_t> starts(lengths.size());
  for (std::size_t i = 1; i < lengths.size(); ++i) starts[i] = starts[i - 1] + lengths[i - 1];

  std::vector<std::string> packed(lengths.size());
  PackedBundle bundle;
  bundle.index.chunks.resize(lengths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    CompressContext compressor;
    for (std::size_t i = next++; i < lengths.size(); i = next++) {
      const auto plain = data.subspan(starts[i], lengths[i]);
      packed[i] = CompressChunk(compressor, plain, level);
      Chunk& chunk = bundle.index.chunks[i];
      chunk.plainSize = lengths[i];
      chunk.packedSize = static_cast<std::uint32_t>(packed[i].size());
      const crypto::Bytes digest = crypto::Sha256Digest(plain);
      std::copy(digest.begin(), digest.end(), chunk.sha256.begin());
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(lengths.size() / 4, std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  threads.clear();

  FillOffsets(bundle.index);
  bundle.packed.reserve(bundle.index.PackedSize());
  for (const std::string& frame : packed) bundle.packed += frame;
  return bundle;
}

// [SECTION] Index files

std::string EncodeChunkIndex(const ChunkIndex& index) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kFormat);
  PutU32(out, static_cast<std::uint32_t>(index.chunks.size()));
  for (const Chunk& chunk : index.chunks) {
    PutU32(out, chunk.plainSize);
    PutU32(out, chunk.packedSize);
    out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
  }
  return out;
}

core::Result<ChunkIndex> DecodeChunkIndex(std::span<const std::uint8_t> bytes, std::uint64_t expectedPlainSize,
                                          std::uint32_t maxChunk) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return core::Error("not a chunk index");
  if (GetU32(bytes.data() + 4) != kFormat)
    return core::Error("chunk index of format " + std::to_string(GetU32(bytes.data() + 4)) + ", not 1");
  const std::uint64_t count = GetU32(bytes.data() + 8);
  if (bytes.size() != kHeaderSize + count * kEntrySize)
    return core::Error("chunk index of " + std::to_string(bytes.size()) + " bytes for " + std::to_string(count) +
                       " chunks");
  ChunkIndex index;
  index.chunks.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = bytes.data() + kHeaderSize + i * kEntrySize;
    Chunk& chunk = index.chunks[i];
    chunk.plainSize = GetU32(entry);
    chunk.packedSize = GetU32(entry + 4);
    std::memcpy(chunk.sha256.data(), entry + 8, chunk.sha256.size());
    if (chunk.plainSize == 0 || chunk.plainSize > maxChunk)
      return core::Error("chunk " + std::to_string(i) + " of " + std::to_string(chunk.plainSize) + " bytes");
    if (chunk.packedSize == 0 || chunk.packedSize > ZSTD_compressBound(chunk.plainSize))
      return core::Error("chunk " + std::to_string(i) + " packed in " + std::to_string(chunk.packedSize) + " bytes");
  }
  FillOffsets(index);
  if (index.PlainSize() != expectedPlainSize)
    return core::Error("chunk index of " + std::to_string(index.PlainSize()) + " bytes for a bundle of " +
                       std::to_string(expectedPlainSize));
  return index;
}

// [SECTION] Unpacking

core::Result<void> UnpackChunk(std::span<const std::uint8_t> packed, const Chunk& chunk, std::vector<std::uint8_t>& plain) {
  if (packed.size() != chunk.packedSize || ZSTD_findFrameCompressedSize(packed.data(), packed.size()) != packed.size())
    return core::Error("the chunk is not one zstd frame of " + std::to_string(chunk.packedSize) + " bytes");
  if (ZSTD_getFrameContentSize(packed.data(), packed.size()) != chunk.plainSize)
    return core::Error("the chunk does not hold " + std::to_string(chunk.plainSize) + " bytes");
  plain.resize(chunk.plainSize);
  thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> decompressor(ZSTD_createDCtx(), ZSTD_freeDCtx);
  const std::size_t written =
      ZSTD_decompressDCtx(decompressor.get(), plain.data(), plain.size(), packed.data(), packed.size());
  if (ZSTD_isError(written) || written != chunk.plainSize)
    return core::Error(std::string("the chunk does not decompress: ") +
                       (ZSTD_isError(written) ? ZSTD_getErrorName(written) : "short"));
  const crypto::Bytes digest = crypto::Sha256Digest(plain);
  if (!std::equal(digest.begin(), digest.end(), chunk.sha256.begin())) return core::Error("the chunk fails its SHA-256");
  return {};
}

}  // namespace assets::chunks
