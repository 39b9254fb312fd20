// engine::Log: the engine's log at information, warning and error level, with sinks.
//
// Every part of the system logs through here; sinks decide where lines go (standard error by
// default, a rotating log file, the launcher's trace file, a test's capture). Thread-safe:
// workers may log, and each sink is called under the log's lock, one line at a time, in the
// order lines were written. The standard-error and file sinks are spdlog's, writing lines in
// FormatLogLine's form.
//
// Not for secrets: keys, tokens and login bodies are never passed to the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// "info", "warning" or "error".
std::string_view LogLevelName(LogLevel level);

// A log line as the standard-error and file sinks write it, without the line feed: the UTC time
// to the millisecond, the level in brackets, the text ("2026-01-31T09:15:02.048Z [info] text").
std::string FormatLogLine(LogLevel level, std::string_view text);

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;
  using SinkId = std::uint64_t;

  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // Adds a sink; returns the id that removes it.
  static SinkId AddSink(Sink sink);
  static void RemoveSink(SinkId id);
  // Adds a sink that appends every line to `file`, flushed line by line, and keeps it bounded:
  // a line that would take the file past `maxBytes` first moves it to <stem>.1<ext> (that one to
  // <stem>.2<ext>, ...), and only `keptFiles` such older files stay. Throws std::runtime_error
  // naming the file when it cannot be opened.
  static SinkId AddRotatingFile(const std::filesystem::path& file, std::size_t maxBytes, std::size_t keptFiles);
  // Turns the built-in standard-error sink on or off (on by default).
  static void SetStandardError(bool enabled);
};

// Captures every log line while it lives (for tests and tools).
class ScopedLogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  explicit ScopedLogCapture(bool silenceStandardError = true);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::vector<Line>& Lines() const { return _lines; }
  // Number of captured lines at `level` that contain `fragment`.
  std::size_t Count(LogLevel level, std::string_view fragment = {}) const;

 private:
  std::vector<Line> _lines;
  Log::SinkId _id;
  bool _silenced;
};

}  // namespace engine
