#include "apps/launcher/LauncherHost.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "apps/launcher/LauncherTrace.h"
#include "platform/assets/AssetSystem.h"
#include "platform/core/Result.h"
#include "platform/engine/Engine.h"
#include "platform/java/Bridge.h"
#include "platform/java/SdkProfile.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"
#include "apps/devserver/DevServices.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/launch/ShellTypes.h"
#include "shell/patch/PatchNodes.h"
#include "shell/sdk/SdkBridgeSetup.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/TerminalPresenter.h"

namespace launcher {

// [SECTION] Option files

// The files the options name, read: the deployment settings, the device and the SDK profile.
struct OptionFiles {
  std::optional<DeploymentSettings> settings;
  std::optional<engine::DeviceProfile> device;
  std::optional<java::SdkProfile> sdk;
};

// Reads --settings, --device and --sdk in this order; the first that cannot be used is the error.
core::Result<OptionFiles> ReadOptionFiles(const LauncherOptions& options) {
  OptionFiles files;
  if (options.settings) {
    auto settings = DeploymentSettings::LoadFile(*options.settings);
    if (!settings) return core::Error(settings.error());
    files.settings = std::move(settings).value();
  }
  if (options.device) {
    auto device = engine::DeviceProfile::Load(*options.device);
    if (!device) return core::Error(device.error());
    files.device = std::move(device).value();
  }
  if (options.sdk) {
    auto sdk = java::ReadSdkProfile(*options.sdk);
    if (!sdk) return core::Error(sdk.error());
    files.sdk = std::move(sdk).value();
  }
  return files;
}

// [SECTION] The demo: the development services in this process, with the demo content

namespace {

// Starts the services on the demo content with the settings in force, then points those
// settings at them.
core::Result<std::unique_ptr<devserver::DevServices>> StartDemoServices(const std::filesystem::path& content) {
  try {
    devserver::Options options;
    options.contentDir = content;
    options.settings = DeploymentSettings::Current();
    auto services = std::make_unique<devserver::DevServices>(std::move(options));
    services->Start();
    DeploymentSettings::Replace(services->PointSettingsAt(DeploymentSettings::Current()));
    return services;
  } catch (const std::exception& error) {
    return core::Error(error.what());
  }
}

}  // namespace

// Starts the demo's services and fills in the demo's device and SDK profiles where the options
// named none. The services run as long as the returned object lives.
core::Result<std::unique_ptr<devserver::DevServices>> StartDemo(const HostEnvironment& environment,
                                                                OptionFiles& files) {
  if (environment.demoContent.empty() || !std::filesystem::exists(environment.demoContent))
    return core::Error("the demo content is not built (make demo builds it)");
  auto services = StartDemoServices(environment.demoContent);
  if (!services) return core::Error("the demo cannot start: " + services.error());
  if (!files.device && !environment.demoDevice.empty()) {
    auto device = engine::DeviceProfile::Load(environment.demoDevice);
    if (!device) return core::Error("the demo cannot start: " + device.error());
    files.device = std::move(device).value();
  }
  // The demo's SDK profile is a convenience: when it cannot be read, the demo runs without an SDK.
  if (!files.sdk && !environment.demoSdk.empty()) {
    if (auto sdk = java::ReadSdkProfile(environment.demoSdk)) files.sdk = std::move(sdk).value();
  }
  return services;
}

// [SECTION] Set-up steps

// A clock of real seconds that starts now.
std::function<double()> RealSecondsFromNow() {
  const auto started = std::chrono::steady_clock::now();
  return [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
}

// The built-in copy of the content: --builtin's folder; with --demo, the demo's by default.
std::filesystem::path BuiltinRoot(const LauncherOptions& options, const HostEnvironment& environment) {
  std::filesystem::path root = options.builtin ? *options.builtin : std::filesystem::path();
  if (root.empty() && options.demo) root = environment.demoBuiltin;
  return root;
}

// Where the trace goes: nowhere (no --trace), standard output, or a file of its own.
struct TraceOutput {
  std::unique_ptr<std::ofstream> file;   // when --trace names a file; on the heap, so the trace's
                                         // reference to it survives moving the output
  std::unique_ptr<LauncherTrace> trace;  // null without --trace
};

// Opens what --trace names; `realSeconds` stamps its lines.
core::Result<TraceOutput> OpenTrace(const LauncherOptions& options, const HostEnvironment& environment,
                                    std::function<double()> realSeconds) {
  TraceOutput output;
  if (!options.trace) return output;
  std::ostream* stream = environment.standardOutput ? environment.standardOutput : &std::cout;
  if (*options.trace != "-") {
    output.file = std::make_unique<std::ofstream>(*options.trace, std::ios::binary | std::ios::trunc);
    if (!*output.file) return core::Error("cannot write the trace file " + *options.trace);
    stream = output.file.get();
  }
  output.trace = std::make_unique<LauncherTrace>(*stream, std::move(realSeconds));
  return output;
}

// Whether the terminal presenter draws: when asked, or by default when standard output is a
// terminal that the trace does not use.
bool UsesTerminal(const LauncherOptions& options, const HostEnvironment& environment) {
  return options.presenter == Presenter::Terminal ||
         (options.presenter == Presenter::Automatic && environment.standardOutputIsTerminal &&
          !(options.trace && *options.trace == "-"));
}

// The engine's data folder, resources, application version, device facts and presenter.
engine::EngineOptions MakeEngineOptions(const LauncherOptions& options, const HostEnvironment& environment,
                                        const std::optional<engine::DeviceProfile>& profile, bool terminal) {
  engine::EngineOptions engineOptions;
  engineOptions.dataDirectory = options.dataDir ? *options.dataDir : DefaultDataDirectory();
  engineOptions.resourcesDirectory = environment.resourcesDirectory;
  engineOptions.app.version = DeploymentSettings::Current().appVersion;
  engine::Device device = engine::Device::FromSystem();
  if (profile) {
    device.ApplyProfile(*profile);
    engineOptions.app.ApplyProfile(*profile);
  }
  engineOptions.device = std::move(device);
  if (terminal) engineOptions.presenter = std::make_unique<TerminalPresenter>();
  return engineOptions;
}

// Loads the first scene: --scene's file, else the built-in Scenes/Launcher.
core::Result<void> LoadFirstScene(engine::Engine& engine, const LauncherOptions& options,
                                  const HostEnvironment& environment) {
  if (options.scene) {
    std::ifstream in(*options.scene, std::ios::binary);
    if (!in) return core::Error("cannot read the scene file " + options.scene->string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine.LoadSceneFromText("Launcher", text, engine::SceneMode::Single, options.scene->string());
    return {};
  }
  const auto text = engine.Resources().LoadText("Scenes/Launcher");
  if (!text) {
    return core::Error("the built-in first scene Scenes/Launcher is missing from " +
                       environment.resourcesDirectory.string());
  }
  engine.LoadSceneFromText("Launcher", *text, engine::SceneMode::Single, "Resources/Scenes/Launcher");
  return {};
}

// [SECTION] The frame loop

// Runs frames until what --until asks for happens, the application quits, or --max-seconds runs
// out. The hooks tell it of the scenes loaded and the tips shown; a tip whose state --press names
// is answered one frame after it was drawn, through its button, as a person would.
class LauncherLoop {
 public:
  // `options` outlives the loop; `realSeconds` measures --max-seconds; frames start
  // `frameSeconds` apart on the real clock.
  LauncherLoop(const LauncherOptions& options, std::function<double()> realSeconds, double frameSeconds);

  // A scene was loaded.
  void SceneLoaded(std::string_view name);
  // A tip dialog was shown; `state` is the name of its LoadTipState.
  void TipShown(GameDualTipUI& dialog, const std::string& state);
  // Runs frames until the run ends; returns the program's exit code. `trace` may be null.
  int Run(engine::Engine& engine, LauncherTrace* trace);

 private:
  // Clicks the button that --press chose for the last tip shown, if any.
  void AnswerPendingTip();
  // The exit code once the run has ended, else nothing.
  std::optional<int> ExitCode(engine::Engine& engine) const;

  const LauncherOptions& _options;
  std::function<double()> _realSeconds;
  double _frameSeconds;
  bool _mainEntered = false;
  bool _tipShown = false;
  std::optional<TipAnswer> _pendingAnswer;
  engine::Ref<GameDualTipUI> _pendingDialog;
};

namespace {

// Keeps the starts of frames an interval apart on the real clock; a long frame is not caught up.
class FramePacer {
 public:
  explicit FramePacer(double seconds)
      : _interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))),
        _next(std::chrono::steady_clock::now()) {}

  // Sleeps until the next frame is due.
  void Wait() {
    _next += _interval;
    const auto now = std::chrono::steady_clock::now();
    if (_next > now) std::this_thread::sleep_until(_next);
    else _next = now;  // a long frame: do not try to catch up
  }

 private:
  std::chrono::steady_clock::duration _interval;
  std::chrono::steady_clock::time_point _next;
};

}  // namespace

LauncherLoop::LauncherLoop(const LauncherOptions& options, std::function<double()> realSeconds, double frameSeconds)
    : _options(options), _realSeconds(std::move(realSeconds)), _frameSeconds(frameSeconds) {}

void LauncherLoop::SceneLoaded(std::string_view name) {
  if (name == GameConfig::START_SCENE_NAME) _mainEntered = true;
}

void LauncherLoop::TipShown(GameDualTipUI& dialog, const std::string& state) {
  _tipShown = true;
  if (const auto it = _options.presses.find(state); it != _options.presses.end()) {
    _pendingAnswer = it->second;
    _pendingDialog = &dialog;
  }
}

int LauncherLoop::Run(engine::Engine& engine, LauncherTrace* trace) {
  FramePacer pacer(_frameSeconds);
  for (;;) {
    engine.Frame();
    if (trace) trace->SetFrame(engine.Time().frameCount);
    AnswerPendingTip();
    if (const auto exitCode = ExitCode(engine)) return *exitCode;
    pacer.Wait();
  }
}

void LauncherLoop::AnswerPendingTip() {
  if (!_pendingAnswer) return;
  GameDualTipUI* dialog = _pendingDialog.get();
  const TipAnswer answer = *_pendingAnswer;
  _pendingAnswer.reset();  // the click may show the next tip, which may be pressed in its turn
  if (!dialog) return;     // the dialog went before its answer
  engine::Button* button = answer == TipAnswer::Ok ? dialog->confirmButton.get() : dialog->cancelButton.get();
  if (!button || !button->Click()) engine::Log::Warning("--press: the tip has no such button on show");
}

std::optional<int> LauncherLoop::ExitCode(engine::Engine& engine) const {
  if (_options.until == Until::Main && _mainEntered) return kExitReached;
  if (_options.until == Until::Tip && _tipShown) return kExitTipShown;
  if (engine.Application().QuitRequested()) return _options.until == Until::Quit ? kExitReached : kExitQuit;
  if (_options.maxSeconds && _realSeconds() >= *_options.maxSeconds) return kExitTimeLimit;
  return std::nullopt;
}

// [SECTION] Hooks

// What a run hangs on the process's shared services, taken off again when it ends: the log's
// sinks (the log file, the trace), the bus's dispatch observer, the tip dialog's shown observer,
// the standard-error switch; and, as they are tied to the run's engine, the asset system and the
// platform SDK end with it. The observers of the engine and the web client go with those objects.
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
  // Sends the log to logs/launcher.log in the data folder too.
  void OpenLogFile(const std::filesystem::path& dataDirectory);
  // Writes log lines, bus events, quit and finished requests to the trace.
  void HookTrace(engine::Engine& engine, web::Client& web, LauncherTrace& trace);
  // Tells the trace and the loop of the scenes loaded and the tips shown.
  void HookScenesAndTips(engine::Engine& engine, LauncherTrace* trace, LauncherLoop& loop);
  void Unhook();

  std::ofstream _logFile;
  engine::Log::SinkId _fileSink = 0;
  engine::Log::SinkId _traceSink = 0;
  bool _standardErrorOff = false;
};

LauncherHooks::LauncherHooks(engine::Engine& engine, web::Client& web, LauncherTrace* trace, LauncherLoop& loop,
                             bool terminal) {
  try {
    OpenLogFile(engine.DataDirectory());
    if (terminal) {
      engine::Log::SetStandardError(false);
      _standardErrorOff = true;
    }
    if (trace) HookTrace(engine, web, *trace);
    HookScenesAndTips(engine, trace, loop);
  } catch (...) {
    Unhook();  // a destructor does not run after a constructor that throws
    throw;
  }
}

LauncherHooks::~LauncherHooks() { Unhook(); }

void LauncherHooks::OpenLogFile(const std::filesystem::path& dataDirectory) {
  std::error_code ignored;
  std::filesystem::create_directories(dataDirectory / "logs", ignored);
  _logFile.open(dataDirectory / "logs" / "launcher.log", std::ios::app);
  _fileSink = engine::Log::AddSink([this](engine::LogLevel level, std::string_view text) {
    if (_logFile) _logFile << '[' << engine::LogLevelName(level) << "] " << text << '\n' << std::flush;
  });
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

void LauncherHooks::HookScenesAndTips(engine::Engine& engine, LauncherTrace* trace, LauncherLoop& loop) {
  engine.AddSceneLoadedObserver([trace, &loop](const std::string& name, engine::SceneMode mode) {
    if (trace) trace->Scene(name, engine::SceneModeName(mode));
    loop.SceneLoaded(name);
  });
  GameDualTipUI::SetShownObserver([trace, &loop](GameDualTipUI& dialog) {
    const std::string state = core::EnumToString(dialog.loadState);
    if (trace) {
      trace->Tip(dialog.title ? dialog.title->text : "", dialog.details ? dialog.details->text : "", state,
                 dialog.ShownButtons());
    }
    loop.TipShown(dialog, state);
  });
}

void LauncherHooks::Unhook() {
  assets::AssetSystem::Destroy();
  java::InstallBridge(nullptr);
  GameDualTipUI::SetShownObserver({});
  EventMgr::SetDispatchObserver({});
  if (_traceSink) engine::Log::RemoveSink(_traceSink);
  if (_fileSink) engine::Log::RemoveSink(_fileSink);
  // Only what this run switched off: a caller's own choice (a test's log capture) stays.
  if (_standardErrorOff) engine::Log::SetStandardError(true);
}

// [SECTION] The launcher

namespace {

// Reports a set-up step that cannot be done; the program exits with the usage code.
int UsageFailure(const std::string& message) {
  std::cerr << "shell-launcher: " << message << "\n";
  return kExitUsage;
}

}  // namespace

std::filesystem::path DefaultDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "launcher-shell";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "launcher-shell";
  return std::filesystem::current_path() / "launcher-data";
}

int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment) {
  const std::function<double()> realSeconds = RealSecondsFromNow();
  auto files = ReadOptionFiles(options);
  if (!files) return UsageFailure(files.error());
  if (files->settings) DeploymentSettings::Replace(std::move(*files->settings));
  std::unique_ptr<devserver::DevServices> demo;
  if (options.demo) {
    auto started = StartDemo(environment, *files);
    if (!started) return UsageFailure(started.error());
    demo = std::move(started).value();
  }
  FsmInitializePackage::BuiltinRoot = BuiltinRoot(options, environment);
  auto traceOutput = OpenTrace(options, environment, realSeconds);
  if (!traceOutput) return UsageFailure(traceOutput.error());

  const bool terminal = UsesTerminal(options, environment);
  engine::Engine engine(MakeEngineOptions(options, environment, files->device, terminal));
  // The web client posts into the engine's queue, so it is made after the engine and goes first.
  web::Client web(engine.MainQueue(), {.caFile = DeploymentSettings::Current().caFile});
  LauncherLoop loop(options, realSeconds, environment.frameSeconds);
  const LauncherHooks hooks(engine, web, traceOutput->trace.get(), loop, terminal);
  if (files->sdk) InstallSimulatedSdk(*files->sdk);
  RegisterShellTypes(engine.Types());
  if (auto loaded = LoadFirstScene(engine, options, environment); !loaded) return UsageFailure(loaded.error());
  return loop.Run(engine, traceOutput->trace.get());
}

}  // namespace launcher
