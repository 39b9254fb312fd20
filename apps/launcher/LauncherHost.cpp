#include "apps/launcher/LauncherHost.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/launcher/DataFolderLock.h"
#include "apps/launcher/FirstSceneOptions.h"
#include "apps/launcher/FrameClock.h"
#include "apps/launcher/LauncherDemo.h"
#include "apps/launcher/LauncherHooks.h"
#include "apps/launcher/LauncherLoop.h"
#include "apps/launcher/LauncherPresenter.h"
#include "apps/launcher/LauncherSnapshots.h"
#include "apps/launcher/LauncherSetup.h"
#include "apps/launcher/OptionFiles.h"
#include "apps/launcher/PlatformSdk.h"
#include "apps/launcher/UserAgent.h"
#include "platform/core/Try.h"
#include "platform/engine/CrashRecord.h"
#include "platform/engine/Engine.h"
#include "platform/web/Client.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/HostOptions.h"
#include "shell/launch/CrashReports.h"
#include "shell/launch/ShellTypes.h"
#include "shell/patch/ModuleStartGuard.h"

namespace launcher {
namespace {

// Reports a set-up step that cannot be done; the program exits with the usage code.
int UsageFailure(const std::string& message) {
  std::cerr << "shell-launcher: " << message << "\n";
  return kExitUsage;
}

// Reports a data folder that another launcher holds; the program exits with its own code.
int FolderInUse(const std::string& message) {
  std::cerr << "shell-launcher: " << message << "\n";
  return kExitDataFolderInUse;
}

// The run: its set-up steps, each of which may fail with the error for the user, then the loop,
// whose exit code it gives.
core::Result<int> Run(const LauncherOptions& options, const HostEnvironment& environment) {
  const std::function<double()> realSeconds = RealSecondsFromNow();
  OptionFiles files = SHELL_TRY(ReadOptionFiles(options));
  // Held to the end of the run: nothing of the folder is read or written before it is taken.
  const auto folderLock = DataFolderLock::Acquire(options.dataDir.value_or(DefaultDataDirectory()));
  if (!folderLock) return FolderInUse(folderLock.error());
  if (!folderLock->Holds()) std::cerr << "shell-launcher: " << folderLock->Problem() << "\n";
  if (files.settings) DeploymentSettings::Replace(std::move(*files.settings));
  std::unique_ptr<devserver::RunningServices> demo;
  if (options.demo) demo = SHELL_TRY(StartDemo(environment, files, options.walletNode.value_or("")));
  if (options.builtin && !std::filesystem::is_directory(*options.builtin))
    return core::Error("--builtin " + options.builtin->string() + ": not a folder");
  TraceOutput traceOutput = SHELL_TRY(OpenTrace(options, environment, realSeconds));
  PresenterChoice presenter = SHELL_TRY(MakePresenter(options, environment));
  // Paced frames are dated at their boundaries (FrameClock.h), so waits of whole frames end on
  // the frame they should; a host that paces frames itself, or none, keeps the real clock.
  std::shared_ptr<FrameClock> frames;
  if (!environment.awaitNextFrame && environment.frameSeconds > 0)
    frames = std::make_shared<FrameClock>(environment.frameSeconds);
  // The loop (and the recorder it writes to) are made before the engine, which holds the tip
  // observer that reaches them, so they outlive it.
  std::optional<SnapshotRecorder> snapshots;
  LauncherLoop loop(options, realSeconds, frames, environment.awaitNextFrame);
  engine::EngineOptions engineOptions = MakeEngineOptions(options, environment, files.device, std::move(presenter.presenter));
  engineOptions.clock = frames;
  engineOptions.host = HostOptions{.builtinRoot = BuiltinRoot(options, environment),
                                   .tipShown = TipObserver(traceOutput.trace.get(), loop)};
  engine::Engine engine(std::move(engineOptions));
  // A fatal signal from here on leaves a record that the next start reports; not in a JVM that
  // hosts the launcher, whose runtime takes SIGSEGV for its own checks and reports its crashes.
  std::optional<engine::CrashRecorder> crashes;
  if (!environment.hostJvm) crashes.emplace(CrashReports::FileOfThisProcess(engine.DataDirectory()));
  // The web client posts into the engine's queue, so it is made after the engine and goes first.
  web::Client web(engine.MainQueue(),
                  {.caFile = DeploymentSettings::Current().caFile,
                   .userAgent = LauncherUserAgent(buildinfo::Version(), engine.Application(), engine.GetDevice())});
  if (options.snapshotDir) snapshots.emplace(*options.snapshotDir, engine.GetPresenter());
  loop.SetPresentation(presenter.kind, snapshots ? &*snapshots : nullptr);
  const LauncherHooks hooks(engine, web, traceOutput.trace.get(), loop, presenter.kind == Presenter::Terminal);
  SHELL_TRY(InstallPlatformSdk(options, files.sdk, environment));
  RegisterShellTypes(engine.Types());
  SHELL_TRY(LoadFirstScene(engine, options, environment));
  SHELL_TRY(ApplyFirstSceneOptions(options));
  if (environment.beforeFirstFrame) environment.beforeFirstFrame(engine);
  const int exitCode = loop.Run(engine, traceOutput.trace.get());
  ModuleStartGuard::Instance().EndedInOrder();
  return exitCode;
}

}  // namespace

// A variable set to an empty string counts as unset. With neither variable usable, the data goes
// to launcher-data under the working directory.
std::filesystem::path DefaultDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "launcher-shell";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "launcher-shell";
  return std::filesystem::current_path() / "launcher-data";
}

int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment) {
  auto exitCode = Run(options, environment);
  return exitCode ? *exitCode : UsageFailure(exitCode.error());
}

}  // namespace launcher
