/*
 * Writes what the launcher reports as JSON lines. A report takes its common fields from Begin,
 * adds its own, and goes through Write, which serialises it and sends it out under the mutex. The
 * ordered JSON type keeps insertion order, so lines start with t, frame and kind.
 */
#include "apps/launcher/LauncherTrace.h"

#include <array>

namespace launcher {

LauncherTrace::LauncherTrace(std::ostream& out, std::function<double()> realTime)
    : _out(out), _realTime(std::move(realTime)) {}

// Names are compared exactly, so an event renamed on the bus must be renamed here too, or its
// payload is written in full.
bool LauncherTrace::IsRedacted(std::string_view eventName) {
  static constexpr std::array<std::string_view, 5> kAnswers = {
      "CallBackConfiguration", "CallBackMessageEncryption", "CallBackHttpLogin", "CallBackHttpSwitch",
      "CallBackLoginJson!"};
  for (auto name : kAnswers)
    if (name == eventName) return true;
  return false;
}

nlohmann::ordered_json LauncherTrace::PayloadJson(const core::Value& value) {
  using Kind = core::Value::Kind;
  // The kind decides which type is asked for, which is why the results are dereferenced without a
  // test.
  switch (value.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return *value.TryGet<bool>();
    case Kind::Int32: return *value.TryGet<std::int32_t>();
    case Kind::Int64: return *value.TryGet<std::int64_t>();
    case Kind::Float: return *value.TryGet<float>();
    case Kind::Double: return *value.TryGet<double>();
    case Kind::Text: return *value.TryGet<std::string>();
    case Kind::Enum: return value.ToString();
    case Kind::List: {
      nlohmann::ordered_json items = nlohmann::ordered_json::array();
      // Lists may hold lists, so each item goes through the same conversion.
      for (const auto& item : *value.AsList()) items.push_back(PayloadJson(item));
      return items;
    }
    // Three bytes become {"bytes":3}; the content itself is not written.
    case Kind::Bytes: return {{"bytes", value.TryGet<core::Value::Bytes>()->size()}};
  }
  return nullptr;
}

nlohmann::ordered_json LauncherTrace::Begin(std::string_view kind) const {
  nlohmann::ordered_json line;
  // Runs before the lock is taken, on worker threads too, so the clock function must allow
  // concurrent calls. Two threads may also write in a different order than they were stamped.
  line["t"] = _realTime();
  line["frame"] = _frame.load();
  line["kind"] = std::string(kind);
  return line;
}

void LauncherTrace::Write(const nlohmann::ordered_json& line) {
  // Texts that are not UTF-8 (a server's bytes) are written with replacement characters.
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  // The newline is already part of `text`, so one locked write keeps lines from different threads
  // whole. The flush lets a reader follow the trace while the program runs.
  std::lock_guard lock(_mutex);
  _out << text;
  _out.flush();
}

void LauncherTrace::Event(std::string_view name, const core::Value& payload) {
  auto line = Begin("event");
  line["name"] = std::string(name);
  // A null payload has nothing to hide and is written as null, which keeps it distinct from an
  // answer of length 0.
  if (IsRedacted(name) && !payload.IsNull())
    line["payload"] = {{"redacted", payload.ToString().size()}};
  else
    line["payload"] = PayloadJson(payload);
  Write(line);
}

void LauncherTrace::Tip(const std::string& title, const std::string& message, std::string_view state,
                        const std::vector<std::string>& buttons) {
  auto line = Begin("tip");
  line["title"] = title;
  line["message"] = message;
  line["state"] = std::string(state);
  line["buttons"] = buttons;
  Write(line);
}

void LauncherTrace::Scene(std::string_view name, std::string_view mode) {
  auto line = Begin("scene");
  line["name"] = std::string(name);
  line["mode"] = std::string(mode);
  Write(line);
}

void LauncherTrace::Http(std::string_view method, std::string_view url, long status, std::string_view outcome) {
  auto line = Begin("http");
  line["method"] = std::string(method);
  line["url"] = std::string(url);
  line["status"] = status;
  line["outcome"] = std::string(outcome);
  Write(line);
}

void LauncherTrace::Log(std::string_view level, std::string_view text) {
  auto line = Begin("log");
  line["level"] = std::string(level);
  line["text"] = std::string(text);
  Write(line);
}

void LauncherTrace::Quit() { Write(Begin("quit")); }

}  // namespace launcher
