// The partial files a download makes ahead on the workers: made for the files nobody claimed, and
// never for a file once its transfer claimed it, however the job and the claims interleave.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/assets/DownloaderPartials.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using assets::detail::PartialMaker;
using enginetest::TempFolder;

// Claims file `index`, waiting out the moment a job makes it (bounded).
bool ClaimWithin(PartialMaker& maker, std::size_t index, std::chrono::seconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!maker.Claim(index)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PartialMaker, makes_the_files_nobody_claimed_and_none_that_a_transfer_claimed_first) {
  TempFolder folder;
  constexpr std::size_t kClaimed = 1500, kFiles = 3000;
  PartialMaker maker(kFiles);
  std::vector<std::pair<std::size_t, std::string>> files;
  for (std::size_t i = 0; i < kFiles; ++i) files.emplace_back(i, (folder / (std::to_string(i) + ".part")).native());
  std::thread job(maker.Make(files));
  // The first half is claimed while the job runs: a file absent when its claim returns stands in
  // for one whose transfer wrote it and moved it into the cache, so nothing may make it after.
  std::vector<std::size_t> absentWhenClaimed;
  bool claimed = true;
  for (std::size_t i = 0; i < kClaimed && claimed; ++i) {
    claimed = ClaimWithin(maker, i, std::chrono::seconds(10));
    if (claimed && !fs::exists(files[i].second)) absentWhenClaimed.push_back(i);
  }
  job.join();
  ASSERT_TRUE(claimed) << "a claim waited for ever";
  for (std::size_t i = kClaimed; i < kFiles; ++i) {
    ASSERT_TRUE(fs::exists(files[i].second)) << "unclaimed file " << i << " was not made";
    EXPECT_EQ(fs::file_size(files[i].second), 0u);
  }
  for (const std::size_t i : absentWhenClaimed) EXPECT_FALSE(fs::exists(files[i].second)) << "claimed file " << i << " was made";
  // A claim of a file that was made, or claimed before, lets its transfer go at once.
  for (const std::size_t i : {std::size_t{0}, kFiles - 1}) EXPECT_TRUE(maker.Claim(i));
}

TEST(PartialMaker, a_file_that_stands_already_is_left_as_it_is) {
  TempFolder folder;
  const fs::path kept = folder.Write("kept.part", "bytes an earlier try left");
  PartialMaker maker(2);
  maker.Make({{0, kept.native()}, {1, (folder / "new.part").string()}})();
  ASSERT_TRUE(fs::exists(folder / "new.part"));
  EXPECT_EQ(fs::file_size(kept), std::string("bytes an earlier try left").size());
}

}  // namespace
