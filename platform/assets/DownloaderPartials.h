// assets::detail::PartialMaker: makes the empty partial files of a download's next files on the
// asset workers, before their transfers start.
//
// Making a file is the costliest step of a small file's transfer on many file systems (the
// search for a free inode, under the folder's lock), and the web client's I/O thread would make
// each one as its first bytes arrive, between the receives of every other transfer. Made ahead on
// a worker, the I/O thread opens a file that stands already. Each file is made once at most and
// never after its transfer may have begun: a transfer claims its file before it is sent (Claim),
// and a job makes only files that no transfer claimed, so a job that runs late never makes a
// stray file beside one its transfer wrote (or moved into the cache). A file the job could not
// make is made by its transfer, as ever.
//
// Make() and Claim() are for the main thread; the jobs run on the asset system's workers (or any
// thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace assets::detail {

class PartialMaker {
 public:
  // For a download of `files` files, by index.
  explicit PartialMaker(std::size_t files);

  // The job that makes the partial files `files` (index, native path), in their order, for the
  // caller to run on a worker (with other work of the frame, in one post).
  std::function<void()> Make(std::vector<std::pair<std::size_t, std::string>> files);
  // Claims file `index` for its transfer. False only while a job is making it (a moment): the
  // transfer then waits, so that the job and the transfer never make the file both.
  bool Claim(std::size_t index);

 private:
  enum State : std::uint8_t { kFree, kQueued, kMaking, kMade, kClaimed };
  using States = std::vector<std::atomic<std::uint8_t>>;
  std::shared_ptr<States> _states;
};

}  // namespace assets::detail
