// TransferRate: the speed of a download and the time it has left, smoothed over the last few
// seconds, for the loading screen's speed line.
//
// It keeps the (time, bytes done) samples of a sliding window; the speed is the bytes done across
// the window divided by the time it spans, so one slow or fast frame moves it little. Plain value
// type, no thread affinity.
#pragma once

#include <deque>
#include <optional>
#include <string>

class TransferRate {
 public:
  // `windowSeconds`: how far back the speed looks.
  explicit TransferRate(double windowSeconds = 3) : _window(windowSeconds) {}

  // Records that `bytes` were done at `seconds` (a monotonic clock). A count below the last one
  // is a download begun afresh: the samples before it are dropped.
  void Add(double seconds, double bytes);
  // Forgets every sample.
  void Reset() { _samples.clear(); }

  // Bytes per second across the window; no value until the samples span half a second.
  std::optional<double> BytesPerSecond() const;
  // Seconds left until `totalBytes` at that speed (0 once done); no value without a speed above 0.
  std::optional<double> SecondsLeft(double totalBytes) const;

  // A duration as "m:ss", or "h:mm:ss" from an hour on (seconds rounded up, so 0.2 s is "0:01").
  static std::string Clock(double seconds);

 private:
  struct Sample {
    double seconds;
    double bytes;
  };
  double _window;
  std::deque<Sample> _samples;
};
