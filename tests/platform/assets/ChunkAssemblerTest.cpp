// Assembling a chunked bundle: copies from a cached bundle and fetched ranges give the new bundle's
// bytes exactly; a damaged cached bundle is never copied from and a damaged fetched chunk is never
// written.
#include "platform/assets/ChunkAssembler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/RandomBytes.h"
#include "support/TempFolder.h"

namespace assets::chunks {
namespace {

using testing_support::RandomBytes;

// The stream is a temporary, so it is flushed and closed when the statement ends and the file can
// be read straight away. Existing content is replaced.
void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected bytes.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sets up a cached 6 MiB bundle and a newer one with 300000 bytes inserted at 3 MiB. Everything
// after the insertion is unchanged but shifted: the byte at 4194304 in the old bundle sits at
// 4494304 in the new one.
class ChunkAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    old = RandomBytes(6 << 20, 1);
    changed = old;
    const auto inserted = RandomBytes(300000, 2);
    changed.insert(changed.begin() + (3 << 20), inserted.begin(), inserted.end());
    before = PackChunks(old);
    after = PackChunks(changed);
    oldFile = folder.Path() / "old.bundle";
    WriteFile(oldFile, old);
    // The store is given the path and the index of the intact file, so a test can alter the file
    // afterwards without the index noticing.
    store.AddBundle(oldFile, before.index);
  }

  // Runs `plan` into a new file, feeding each range in pieces of `piece` bytes from `packed`;
  // copies found damaged are fetched instead.
  core::Result<void> Assemble(ChunkPlan plan, const std::string& packed, std::size_t piece = 7000) {
    const int fd = ::open(target().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ChunkAssembler assembler(after.index, fd);
    // Loops over a copy of the list because FetchInstead is handed the plan itself and may change
    // it. Copies run before fetches so that ranges added for damaged chunks are still picked up
    // below.
    for (const auto& [number, local] : std::vector(plan.copies)) {
      auto copied = assembler.CopyLocal(number, local);
      if (!copied) return core::Error(copied.error());
      // A false result is not an error: the local bytes were unusable and the chunk is fetched.
      if (!*copied) FetchInstead(plan, after.index, number);
    }
    for (const FetchRange& range : plan.fetches) {
      assembler.BeginRange(range);
      // Range offsets count into the packed data, with the end excluded. The last piece may be
      // shorter: 20000 bytes in pieces of 7000 arrive as 7000, 7000 and 6000.
      for (std::uint64_t at = range.begin; at < range.end; at += piece) {
        const auto size = std::min<std::uint64_t>(piece, range.end - at);
        auto received = assembler.Receive({reinterpret_cast<const std::uint8_t*>(packed.data()) + at, size});
        if (!received) {
          ::close(fd);
          return received;
        }
      }
      if (auto ended = assembler.EndRange(); !ended) {
        ::close(fd);
        return ended;
      }
    }
    ::close(fd);
    // Copied and fetched chunks together must account for every chunk in the new index.
    EXPECT_EQ(assembler.ChunksWritten(), after.index.chunks.size());
    return {};
  }
  std::filesystem::path target() const { return folder.Path() / "new.bundle"; }

  enginetest::TempFolder folder;
  std::vector<std::uint8_t> old, changed;
  PackedBundle before, after;
  std::filesystem::path oldFile;
  ChunkStore store;
};

TEST_F(ChunkAssembly, copies_and_fetched_ranges_give_the_new_bundle_exactly) {
  const ChunkPlan plan = PlanChunks(after.index, store);
  // Less than 1 MiB of a bundle over 6 MiB may be fetched, so chunks have to be recognised at
  // their shifted offsets too.
  EXPECT_LT(plan.FetchBytes(), 1u << 20);
  const auto result = Assemble(plan, after.packed);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(ReadFile(target()), changed);
}

TEST_F(ChunkAssembly, a_cached_bundle_damaged_in_place_is_never_copied_from) {
  auto damaged = old;
  // One flipped bit lies before the insertion point and one after it. The plan still lists those
  // chunks as copies, so the damage comes to light only while copying.
  damaged[1 << 20] ^= 0x01;
  damaged[5 << 20] ^= 0x80;
  WriteFile(oldFile, damaged);
  const auto result = Assemble(PlanChunks(after.index, store), after.packed);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(ReadFile(target()), changed);
}

TEST_F(ChunkAssembly, a_damaged_fetched_chunk_is_refused) {
  std::string tampered = after.packed;
  const ChunkPlan plan = PlanChunks(after.index, store);
  ASSERT_FALSE(plan.fetches.empty());
  // The plan comes from the intact index; only the bytes fed in differ, by one bit inside the
  // first range.
  tampered[plan.fetches[0].begin + 10] ^= 0x04;
  const auto result = Assemble(plan, tampered);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("chunk "), std::string::npos) << result.error();
}

TEST_F(ChunkAssembly, a_range_cut_short_is_refused) {
  // An empty store offers nothing to copy, so the whole bundle has to be fetched.
  ChunkPlan plan = PlanChunks(after.index, ChunkStore{});
  plan.fetches[0].end -= 100;  // the server sent less than asked
  const auto result = Assemble(plan, after.packed, 1 << 20);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("ended after"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace assets::chunks
