/*
 * Estimates a download's speed from the oldest and newest samples of a sliding window, and the
 * time left from that speed. Add fills and trims the window, and SecondsLeft divides the bytes
 * still to come by what BytesPerSecond finds there.
 */
#include "shell/ui/TransferRate.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kShortestSpan = 0.5;

}  // namespace

void TransferRate::Add(double seconds, double bytes) {
  // A clock that steps back also empties the window, so neither difference taken in BytesPerSecond
  // can be negative.
  if (!_samples.empty() && (bytes < _samples.back().bytes || seconds < _samples.back().seconds)) _samples.clear();
  _samples.push_back({seconds, bytes});
  // Keep one sample at or before the window's start, so the window is spanned whole.
  while (_samples.size() > 2 && _samples[1].seconds <= seconds - _window) _samples.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
  if (_samples.size() < 2) return std::nullopt;
  const double span = _samples.back().seconds - _samples.front().seconds;
  if (span < kShortestSpan) return std::nullopt;
  return (_samples.back().bytes - _samples.front().bytes) / span;
}

std::optional<double> TransferRate::SecondsLeft(double totalBytes) const {
  if (!_samples.empty() && _samples.back().bytes >= totalBytes) return 0.0;
  const std::optional<double> speed = BytesPerSecond();
  // Written as a negated test so that NaN is refused along with zero.
  if (!speed || !(*speed > 0)) return std::nullopt;
  return (totalBytes - _samples.back().bytes) / *speed;
}

std::string TransferRate::Clock(double seconds) {
  // 3725 seconds give "1:02:05"; zero or less gives "0:00".
  const long long total = seconds > 0 ? static_cast<long long>(std::ceil(seconds)) : 0;
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}
