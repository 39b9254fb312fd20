/*
 * Keeps one process-wide log state, a list of numbered sinks and a standard-error switch, behind a
 * single mutex. Write formats a line only for standard error, then hands the bare level and text
 * to each sink in the order they were added. ScopedLogCapture uses the same calls, registering a
 * sink for its own lifetime and collecting lines in memory.
 */
#include "platform/engine/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::pair<Log::SinkId, Log::Sink>> sinks;
  Log::SinkId nextId = 1;
  bool standardError = true;
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: workers may log during exit
  return *state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only by a value outside the three enumerators.
  return "info";
}

std::string FormatLogLine(LogLevel level, std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the second: 12048 ms gives 48, printed as 048.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // gmtime_r fills a local struct, where gmtime would share one static buffer between threads.
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return std::string(stamp) + " [" + std::string(LogLevelName(level)) + "] " + std::string(text);
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& state = State();
  // Held while the sinks run, so a sink must not call back into Log: this mutex is not recursive.
  std::lock_guard lock(state.mutex);
  if (state.standardError) {
    const std::string line = FormatLogLine(level, text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  for (const auto& [id, sink] : state.sinks) sink(level, text);
}

Log::SinkId Log::AddSink(Sink sink) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  const SinkId id = state.nextId++;
  state.sinks.emplace_back(id, std::move(sink));
  return id;
}

void Log::RemoveSink(SinkId id) {
  LogState& state = State();
  // Write holds the same mutex through its sink calls, so once this returns the removed sink is
  // neither running nor called again.
  std::lock_guard lock(state.mutex);
  std::erase_if(state.sinks, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetStandardError(bool enabled) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.standardError = enabled;
}

ScopedLogCapture::ScopedLogCapture(bool silenceStandardError) : _silenced(silenceStandardError) {
  // The sink holds a raw `this`, so the object must stay at one address until the destructor
  // removes the sink.
  _id = Log::AddSink([this](LogLevel level, std::string_view text) {
    _lines.push_back({level, std::string(text)});
  });
  if (_silenced) Log::SetStandardError(false);
}

ScopedLogCapture::~ScopedLogCapture() {
  Log::RemoveSink(_id);
  if (_silenced) Log::SetStandardError(true);
}

std::size_t ScopedLogCapture::Count(LogLevel level, std::string_view fragment) const {
  // An empty fragment is found in every text, so it counts all lines of the level.
  std::size_t count = 0;
  for (const auto& line : _lines)
    if (line.level == level && line.text.find(fragment) != std::string::npos) ++count;
  return count;
}

}  // namespace engine
