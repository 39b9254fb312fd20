// LauncherHooks: what a launcher run hangs on the process's shared services, taken off again
// when it ends.
//
// It installs the log's sinks (logs/launcher.log in the data folder, bounded by rotation to
// kLogFileBytes and kOldLogFiles older files; the trace), the bus's dispatch observer and, on the
// terminal, the switch of the log off standard error; its destructor takes off exactly those and
// ends the asset system and the platform SDK, which are tied to the run's engine. The observers
// it adds to the engine and the web client go with those objects; the tip observer (TipObserver)
// goes to the engine in its options. Main thread only; the log sinks are called from any thread
// that logs, under the log's lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "apps/launcher/LauncherLoop.h"
#include "apps/launcher/LauncherTrace.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

class GameDualTipUI;

namespace launcher {

// The log file's bound: logs/launcher.log grows to 1 MiB, then becomes launcher.1.log (the one
// before that launcher.2.log), so the log folder holds at most 3 MiB.
inline constexpr std::size_t kLogFileBytes = 1024 * 1024;
inline constexpr std::size_t kOldLogFiles = 2;

// What the shell calls for every tip shown (HostOptions::tipShown): writes it to the trace
// (`trace` may be null) and tells the loop, which answers --press and ends --until tip.
std::function<void(GameDualTipUI&)> TipObserver(LauncherTrace* trace, LauncherLoop& loop);

class LauncherHooks {
 public:
  // Installs the hooks; `trace` may be null (no --trace). The objects named must outlive the
  // hooks; `terminal` switches the log off standard error, whose lines would tear the screen.
  LauncherHooks(engine::Engine& engine, web::Client& web, LauncherTrace* trace, LauncherLoop& loop, bool terminal);
  // Takes off what the constructor put on and ends the asset system and the platform SDK.
  ~LauncherHooks();
  LauncherHooks(const LauncherHooks&) = delete;
  LauncherHooks& operator=(const LauncherHooks&) = delete;

 private:
  // Sends the log to logs/launcher.log in the data folder too (a folder that cannot be written
  // keeps the run going without it, with a warning).
  void OpenLogFile(const std::filesystem::path& dataDirectory);
  // Writes log lines, bus events, quit and finished requests to the trace.
  void HookTrace(engine::Engine& engine, web::Client& web, LauncherTrace& trace);
  // Tells the trace and the loop of the scenes loaded.
  void HookScenes(engine::Engine& engine, LauncherTrace* trace, LauncherLoop& loop);
  void Unhook();

  engine::Log::SinkId _fileSink = 0;
  engine::Log::SinkId _traceSink = 0;
  bool _standardErrorOff = false;
};

}  // namespace launcher
