// Reading a pipe from a child process with a bound: what the tests' helper programs (Xvfb, the
// launcher) write arrives in real time, so every read waits at most until a deadline.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

// Appends what `fd` delivers to `text` until `done(text)` holds (true), the writer closes the
// pipe or `bound` of real time passes (false).
inline bool ReadUntil(int fd, std::string& text, std::chrono::milliseconds bound,
                      const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace testing_support
