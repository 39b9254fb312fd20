#include "platform/assets/DownloaderPartials.h"

#include <fcntl.h>
#include <unistd.h>

namespace assets::detail {

PartialMaker::PartialMaker(std::size_t files) : _states(std::make_shared<States>(files)) {}

std::function<void()> PartialMaker::Make(std::vector<std::pair<std::size_t, std::string>> files) {
  for (const auto& [index, path] : files) (*_states)[index].store(kQueued, std::memory_order_relaxed);
  return [states = _states, files = std::move(files)] {
    for (const auto& [index, path] : files) {
      std::uint8_t queued = kQueued;
      if (!(*states)[index].compare_exchange_strong(queued, kMaking, std::memory_order_acq_rel)) continue;  // claimed
      // A file that stands already (or cannot be made) is left to the transfer, which opens or
      // makes it as ever and reports what fails.
      if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); fd >= 0) ::close(fd);
      (*states)[index].store(kMade, std::memory_order_release);
    }
  };
}

bool PartialMaker::Claim(std::size_t index) {
  std::atomic<std::uint8_t>& state = (*_states)[index];
  std::uint8_t now = state.load(std::memory_order_acquire);
  if (now == kQueued && state.compare_exchange_strong(now, kClaimed, std::memory_order_acq_rel)) return true;
  if (now == kMaking) return false;
  // Free, made, or claimed before: the transfer may go. Only this thread moves a file from free.
  if (now == kFree) state.store(kClaimed, std::memory_order_relaxed);
  return true;
}

}  // namespace assets::detail
