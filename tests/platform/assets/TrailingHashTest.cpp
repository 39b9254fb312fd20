// The hash that follows a file's writer: the digest of every byte however the writes come, from
// the first byte of a file that already held some, and nothing after a cancel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/assets/TrailingHash.h"
#include "platform/crypto/Crypto.h"
#include "support/TempFolder.h"

namespace {

using assets::detail::TrailingHash;

// What a continuation was handed, for the test thread to wait on.
struct Outcome {
  // The continuation may run on another thread, so the result is handed over under this lock.
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<TrailingHash::Hashed> hashed;

  // The returned callback refers to this object, which must therefore still exist when the
  // callback runs.
  TrailingHash::Continuation Take() {
    return [this](const TrailingHash::Hashed& h) {
      std::lock_guard lock(mutex);
      hashed = h;
      hashed->fd = -1;  // valid only during the call
      ready.notify_all();
    };
  }
  bool Wait(std::chrono::seconds most) {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so a result that arrived before the wait began is
    // not missed. Returns false if the time runs out first.
    return ready.wait_for(lock, most, [this] { return hashed.has_value(); });
  }
};

TEST(TrailingHash, the_digest_covers_every_byte_of_the_file_however_the_writer_appends_them) {
  struct Case {
    const char* what;
    std::size_t present;   // bytes in the file before the hash starts
    std::size_t total;
    // Each write has between 1 and this many bytes, cut to what remains.
    std::size_t largestWrite;
  };
  const Case cases[] = {
      {"many small writes", 0, 3 << 20, 5000},
      {"writes larger than the hash's pieces", 0, 40 << 20, 3 << 20},
      {"a file that already held bytes", 1 << 20, 6 << 20, 200000},
      {"a file written before the hash and not after", 5 << 20, 5 << 20, 1},
      {"an empty file", 0, 0, 1},
  };
  // Fixed seeds here and in the writer give the same bytes and write sizes on every run.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enginetest::TempFolder dir;
    std::string bytes(c.total, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    const auto file = dir / "file.part";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), c.present), static_cast<ssize_t>(c.present));
    // The hash is told how many bytes are already there. It has to read those itself, since no
    // Written call will mention them.
    auto hash = TrailingHash::Start(file, c.present);
    std::thread writer([&] {
      std::mt19937 sizes(11);
      // When the file was complete from the start, this loop does not run and Written is never
      // called.
      for (std::size_t at = c.present; at < c.total;) {
        const std::size_t n = std::min<std::size_t>(c.total - at, 1 + sizes() % c.largestWrite);
        ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
        at += n;
        // Called after the write has returned and given the file's total length, not the size of
        // the piece, so the hash never looks for bytes not yet written.
        hash->Written(at);
      }
    });
    // Joining first makes sure that every Written call comes before Finish.
    writer.join();
    ::close(fd);
    Outcome outcome;
    hash->Finish(outcome.Take());
    ASSERT_TRUE(outcome.Wait(std::chrono::seconds(60)));
    EXPECT_EQ(outcome.hashed->error, "");
    EXPECT_EQ(outcome.hashed->bytes, c.total);
    // The reference is a digest of the whole buffer in one go, earlier bytes included.
    EXPECT_EQ(outcome.hashed->sha256, crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(bytes))));
  }
}

TEST(TrailingHash, a_missing_file_is_an_error_and_a_cancelled_hash_hands_nothing_on) {
  enginetest::TempFolder dir;
  Outcome missing;
  // The object from Start is not kept by the test, and the error must still reach the
  // continuation.
  TrailingHash::Start(dir / "none.part", 0)->Finish(missing.Take());
  ASSERT_TRUE(missing.Wait(std::chrono::seconds(60)));
  EXPECT_NE(missing.hashed->error.find("cannot read the downloaded file"), std::string::npos) << missing.hashed->error;
  EXPECT_EQ(missing.hashed->sha256, "");

  const auto file = dir.Write("file.part", std::string(4 << 20, 'x'));
  // All bytes are announced at the start, so without the cancel this hash would have everything it
  // needs to deliver a digest.
  auto cancelled = TrailingHash::Start(file, 4 << 20);
  Outcome never;
  cancelled->Cancel();
  cancelled->Finish(never.Take());
  // Nothing signals an absence, so the test waits a full second and expects the wait to time out.
  EXPECT_FALSE(never.Wait(std::chrono::seconds(1)));
}

}  // namespace
