// LauncherSetup: the launcher's set-up steps between reading its option files and its first
// frame, one function each: the real clock, the built-in content, the trace, the engine's
// options, the first scene.
//
// A step that cannot be done returns the error text for the user (the host prints it and exits
// with the usage code). Main thread only.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "apps/launcher/HostEnvironment.h"
#include "apps/launcher/LauncherOptions.h"
#include "apps/launcher/LauncherTrace.h"
#include "platform/core/Result.h"
#include "platform/engine/AppInfo.h"
#include "platform/engine/Engine.h"

namespace launcher {

// A clock of real seconds that starts now.
std::function<double()> RealSecondsFromNow();

// The built-in copy of the content: --builtin's folder; with --demo, the demo's by default; else
// the environment's default copy (empty: the engine's Resources/Packages/).
std::filesystem::path BuiltinRoot(const LauncherOptions& options, const HostEnvironment& environment);

// Where the trace goes: nowhere (no --trace), standard output, or a file of its own.
struct TraceOutput {
  std::unique_ptr<std::ofstream> file;   // when --trace names a file; on the heap, so the trace's
                                         // reference to it survives moving the output
  std::unique_ptr<LauncherTrace> trace;  // null without --trace
};

// Opens what --trace names; `realSeconds` stamps its lines.
core::Result<TraceOutput> OpenTrace(const LauncherOptions& options, const HostEnvironment& environment,
                                    std::function<double()> realSeconds);

// The engine's data folder, resources, application version, device facts and presenter (see
// MakePresenter in LauncherPresenter.h; null: headless).
engine::EngineOptions MakeEngineOptions(const LauncherOptions& options, const HostEnvironment& environment,
                                        const std::optional<engine::DeviceProfile>& profile,
                                        std::unique_ptr<engine::Presenter> presenter);

// Loads the first scene: --scene's file, else the built-in Scenes/Launcher.
core::Result<void> LoadFirstScene(engine::Engine& engine, const LauncherOptions& options,
                                  const HostEnvironment& environment);

}  // namespace launcher
