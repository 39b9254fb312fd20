// LauncherTrace: the launcher's trace, one JSON object per line.
//
// Every line has "t" (real seconds since start) and "frame", then by kind:
//   {"kind":"event","name":...,"payload":...}    every dispatch on the bus (enums by name, lists as arrays)
//   {"kind":"tip","title":...,"message":...,"state":...,"buttons":[...]}
//   {"kind":"scene","name":...,"mode":"single"|"additive"}
//   {"kind":"http","method":...,"url":...,"status":...,"outcome":...}
//   {"kind":"log","level":...,"text":...}
//   {"kind":"quit"}
// Secrets never reach it: the payloads of the events that carry server answers (configuration,
// keys, login and switch answers, the login list) are written as their length only, and request
// bodies are never given to it. Thread-safe: log lines may come from workers.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Value.h"

namespace launcher {

class LauncherTrace {
 public:
  // Writes to `out` (kept open by the caller); `realTime` gives real seconds since start.
  LauncherTrace(std::ostream& out, std::function<double()> realTime);

  void SetFrame(long long frame) { _frame.store(frame); }

  void Event(std::string_view name, const core::Value& payload);
  void Tip(const std::string& title, const std::string& message, std::string_view state,
           const std::vector<std::string>& buttons);
  void Scene(std::string_view name, std::string_view mode);
  void Http(std::string_view method, std::string_view url, long status, std::string_view outcome);
  void Log(std::string_view level, std::string_view text);
  void Quit();

  // A payload as trace JSON: null, booleans, numbers, texts, enums by name, lists as arrays,
  // bytes as {"bytes": N}.
  static nlohmann::ordered_json PayloadJson(const core::Value& value);
  // Whether the event's payload carries a server answer that may hold secrets.
  static bool IsRedacted(std::string_view eventName);

 private:
  nlohmann::ordered_json Begin(std::string_view kind) const;
  void Write(const nlohmann::ordered_json& line);

  std::ostream& _out;
  std::function<double()> _realTime;
  std::atomic<long long> _frame{0};
  std::mutex _mutex;
};

}  // namespace launcher
