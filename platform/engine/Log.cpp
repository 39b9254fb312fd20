#include "platform/engine/Log.h"

#include <cstdio>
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
  return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.standardError) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(LogLevelName(level).size()),
                 LogLevelName(level).data(), static_cast<int>(text.size()), text.data());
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
  std::lock_guard lock(state.mutex);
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
