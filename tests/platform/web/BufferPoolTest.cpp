// The pool that keeps the receive buffers of file transfers for the next transfer: which sizes it
// serves, that a block is never handed to two users at once, and that libcurl's realloc keeps its
// bytes whichever way a block goes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/web/ReceiveBuffers.h"

namespace {

using web::detail::BufferPool;

constexpr std::size_t kSmallest = 64 * 1024;
constexpr std::size_t kCapacity = 64 * 1024 + 1;  // rounded up to whole pages by the pool

TEST(BufferPool, serves_its_size_class_until_every_block_is_taken_then_reuses_a_given_block) {
  BufferPool pool(kSmallest, kCapacity, 3);
  struct Case {
    std::size_t bytes;
    bool pooled;
  };
  for (const Case c : {Case{kSmallest - 1, false}, Case{kSmallest, true}, Case{kCapacity, true}, Case{1 << 20, false}}) {
    SCOPED_TRACE(c.bytes);
    void* p = pool.Take(c.bytes);
    EXPECT_EQ(p != nullptr, c.pooled);
    if (p) pool.Give(p);
  }
  std::set<void*> blocks;
  for (int i = 0; i < 3; ++i) {
    void* p = pool.Malloc(kCapacity);
    ASSERT_TRUE(pool.Owns(p));
    std::memset(p, i, kCapacity);  // the whole request is usable
    blocks.insert(p);
  }
  EXPECT_EQ(blocks.size(), 3u);
  EXPECT_EQ(pool.InUse(), 3u);
  void* heap = pool.Malloc(kCapacity);  // none left: from the heap
  ASSERT_NE(heap, nullptr);
  EXPECT_FALSE(pool.Owns(heap));
  pool.Free(heap);

  void* given = *blocks.begin();
  pool.Free(given);
  EXPECT_EQ(pool.InUse(), 2u);
  EXPECT_EQ(pool.Malloc(kSmallest), given);
  for (void* p : blocks) pool.Free(p);
  EXPECT_EQ(pool.InUse(), 0u);
}

TEST(BufferPool, realloc_keeps_the_bytes_into_and_out_of_a_block) {
  BufferPool pool(kSmallest, kCapacity, 1);
  auto* p = static_cast<unsigned char*>(pool.Malloc(kSmallest));
  ASSERT_TRUE(pool.Owns(p));
  for (std::size_t i = 0; i < kSmallest; ++i) p[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(pool.Realloc(p, 100), p);  // shrinking stays in the block
  auto* grown = static_cast<unsigned char*>(pool.Realloc(p, 4 * kCapacity));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(pool.Owns(grown));
  EXPECT_EQ(pool.InUse(), 0u);  // the block went back
  for (std::size_t i = 0; i < kSmallest; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;
  // A heap allocation grows as realloc does, even into the pool's size class.
  auto* small = static_cast<unsigned char*>(pool.Malloc(16));
  std::memcpy(small, "0123456789abcdef", 16);
  small = static_cast<unsigned char*>(pool.Realloc(small, kSmallest));
  EXPECT_EQ(std::memcmp(small, "0123456789abcdef", 16), 0);
  pool.Free(small);
  pool.Free(grown);
}

TEST(BufferPool, threads_taking_and_giving_at_once_never_share_a_block) {
  BufferPool pool(kSmallest, kCapacity, 4);
  std::vector<std::thread> threads;
  std::vector<int> clashes(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        auto* p = static_cast<int*>(pool.Malloc(kSmallest));
        p[0] = t;
        p[kSmallest / sizeof(int) - 1] = round;
        std::this_thread::yield();
        if (p[0] != t || p[kSmallest / sizeof(int) - 1] != round) ++clashes[static_cast<std::size_t>(t)];
        pool.Free(p);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(clashes[static_cast<std::size_t>(t)], 0) << "thread " << t;
  EXPECT_EQ(pool.InUse(), 0u);
}

}  // namespace
