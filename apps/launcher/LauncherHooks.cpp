/*
 * Connects one launcher run to the log, the event bus, the engine and the web client, so that what
 * happens there reaches the trace and the loop. The constructor opens the log file first, then
 * hooks the trace if there is one, then the scenes. Unhook undoes the process-wide part, called by
 * the destructor or by a constructor that failed halfway, and the members tell it which sinks and
 * switches are its own to undo.
 */
#include "apps/launcher/LauncherHooks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/assets/AssetSystem.h"
#include "platform/java/Bridge.h"
#include "shell/common/EventMgr.h"
#include "shell/ui/GameDualTipUI.h"

namespace launcher {

std::function<void(GameDualTipUI&)> TipObserver(LauncherTrace* trace, LauncherLoop& loop) {
  // Holds the trace by pointer and the loop by reference, so both must outlive the returned
  // function.
  return [trace, &loop](GameDualTipUI& dialog) {
    const std::string state = core::EnumToString(dialog.loadState);
    if (trace) {
      trace->Tip(dialog.title ? dialog.title->text : "", dialog.details ? dialog.details->text : "", state,
                 dialog.ShownButtons());
    }
    loop.TipShown(dialog, state);
  };
}

LauncherHooks::LauncherHooks(engine::Engine& engine, web::Client& web, LauncherTrace* trace, LauncherLoop& loop,
                             bool terminal) {
  try {
    // Comes before standard error is switched off, so the warning about a log file that cannot be
    // opened can still show there.
    OpenLogFile(engine.DataDirectory());
    if (terminal) {
      engine::Log::SetStandardError(false);
      _standardErrorOff = true;
    }
    if (trace) HookTrace(engine, web, *trace);
    HookScenes(engine, trace, loop);
  } catch (...) {
    Unhook();  // a destructor does not run after a constructor that throws
    throw;
  }
}

LauncherHooks::~LauncherHooks() { Unhook(); }

void LauncherHooks::OpenLogFile(const std::filesystem::path& dataDirectory) {
  std::error_code ignored;
  std::filesystem::create_directories(dataDirectory / "logs", ignored);
  try {
    // When this throws, _fileSink stays 0, which Unhook takes as no sink to remove.
    _fileSink = engine::Log::AddRotatingFile(dataDirectory / "logs" / "launcher.log", kLogFileBytes, kOldLogFiles);
  } catch (const std::runtime_error& error) {
    engine::Log::Warning(std::string("no log file: ") + error.what());
  }
}

void LauncherHooks::HookTrace(engine::Engine& engine, web::Client& web, LauncherTrace& trace) {
  _traceSink = engine::Log::AddSink([&trace](engine::LogLevel level, std::string_view text) {
    trace.Log(engine::LogLevelName(level), text);
  });
  EventMgr::SetDispatchObserver([&trace](std::int32_t, std::string_view name, const core::Value& data) {
    trace.Event(name, data);
  });
  engine.Application().AddQuitObserver([&trace] { trace.Quit(); });
  web.AddObserver([&trace](const web::RequestRecord& record) {
    trace.Http(record.method, record.url, record.status, web::OutcomeName(record.outcome));
  });
}

void LauncherHooks::HookScenes(engine::Engine& engine, LauncherTrace* trace, LauncherLoop& loop) {
  engine.AddSceneLoadedObserver([trace, &loop](const std::string& name, engine::SceneMode mode) {
    if (trace) trace->Scene(name, engine::SceneModeName(mode));
    loop.SceneLoaded(name);
  });
}

void LauncherHooks::Unhook() {
  // Runs while both sinks are still attached, so anything logged during these steps can still
  // reach the file and the trace.
  assets::AssetSystem::Destroy();
  java::InstallBridge(nullptr);
  EventMgr::SetDispatchObserver({});
  if (_traceSink) engine::Log::RemoveSink(_traceSink);
  if (_fileSink) engine::Log::RemoveSink(_fileSink);
  // Only what this run switched off: a caller's own choice (a test's log capture) stays.
  if (_standardErrorOff) engine::Log::SetStandardError(true);
}

}  // namespace launcher
