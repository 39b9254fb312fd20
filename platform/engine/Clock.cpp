/*
 * Reads the two standard clocks afresh on each call and keeps no state, so wall-clock changes
 * never reach Now().
 */
#include "platform/engine/Clock.h"

namespace engine {

double SteadyClock::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::nanoseconds SteadyClock::UtcNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
}

}  // namespace engine
