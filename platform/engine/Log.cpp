/*
 * Log calls share one process-wide state: a mutex, the built-in standard-error sink with its
 * on/off switch, and a list of added sinks. Write holds the mutex while it hands a line first to
 * standard error, then to the added sinks in the order they were added. A sink therefore must not
 * call back into Log, because the mutex is not recursive. Rotating files and ScopedLogCapture are
 * ordinary entries in that list, removed by id.
 */
#include "platform/engine/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace engine {
namespace {

// Hands spdlog a line already in our form: its sinks write the text as it is ("%v").
void WriteLine(spdlog::sinks::sink& sink, LogLevel level, std::string_view text) {
  // The time stamp is taken here, once per spdlog sink, so one line's stamp can differ slightly
  // between standard error and a file.
  const std::string line = FormatLogLine(level, text);
  const spdlog::level::level_enum spdLevel = level == LogLevel::Error     ? spdlog::level::err
                                             : level == LogLevel::Warning ? spdlog::level::warn
                                                                          : spdlog::level::info;
  sink.log(spdlog::details::log_msg(spdlog::string_view_t(), spdLevel, spdlog::string_view_t(line.data(), line.size())));
  sink.flush();
}

// The single-threaded sinks are enough: the log's own lock orders every call.
std::shared_ptr<spdlog::sinks::sink> StandardErrorSink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_st>();
  sink->set_pattern("%v");
  return sink;
}

struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> standardErrorSink = StandardErrorSink();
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
  return "info";
}

std::string FormatLogLine(LogLevel level, std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the current second: 5048 ms gives 48, printed below as 048.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 print as 2026-01.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return std::string(stamp) + " [" + std::string(LogLevelName(level)) + "] " + std::string(text);
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.standardError) WriteLine(*state.standardErrorSink, level, text);
  for (const auto& [id, sink] : state.sinks) sink(level, text);
}

Log::SinkId Log::AddSink(Sink sink) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  const SinkId id = state.nextId++;
  state.sinks.emplace_back(id, std::move(sink));
  return id;
}

Log::SinkId Log::AddRotatingFile(const std::filesystem::path& file, std::size_t maxBytes, std::size_t keptFiles) {
  std::shared_ptr<spdlog::sinks::rotating_file_sink_st> sink;
  try {
    sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(file.string(), maxBytes, keptFiles);
  } catch (const spdlog::spdlog_ex& error) {
    throw std::runtime_error("cannot open the log file " + file.string() + ": " + error.what());
  }
  sink->set_pattern("%v");
  // The closure shares ownership of the spdlog sink, so the file stays open until RemoveSink
  // erases the entry. The single-threaded sink type relies on Write calling it under the log's
  // mutex.
  return AddSink([sink](LogLevel level, std::string_view text) { WriteLine(*sink, level, text); });
}

void Log::RemoveSink(SinkId id) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  // An unknown id removes nothing. Ids only count up, so a stale one cannot hit a newer sink.
  std::erase_if(state.sinks, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetStandardError(bool enabled) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.standardError = enabled;
}

ScopedLogCapture::ScopedLogCapture(bool silenceStandardError) : _silenced(silenceStandardError) {
  _id = Log::AddSink([this](LogLevel level, std::string_view text) {
    _lines.push_back({level, std::string(text)});
  });
  if (_silenced) Log::SetStandardError(false);
}

ScopedLogCapture::~ScopedLogCapture() {
  // The sink's closure points at this object. RemoveSink waits for the mutex, so once it returns
  // no Write is still appending to _lines, and the members can go.
  Log::RemoveSink(_id);
  if (_silenced) Log::SetStandardError(true);
}

std::size_t ScopedLogCapture::Count(LogLevel level, std::string_view fragment) const {
  std::size_t count = 0;
  for (const auto& line : _lines)
    if (line.level == level && line.text.find(fragment) != std::string::npos) ++count;
  return count;
}

}  // namespace engine
