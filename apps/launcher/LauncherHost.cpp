#include "apps/launcher/LauncherHost.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "apps/launcher/FirstSceneOptions.h"
#include "apps/launcher/LauncherTrace.h"
#include "apps/launcher/PlatformSdk.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/java/Bridge.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"
#include "apps/devserver/DevServices.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/launch/ShellTypes.h"
#include "shell/patch/PatchNodes.h"
#include "shell/ui/GameDualTipUI.h"
#include "shell/ui/TerminalPresenter.h"

namespace launcher {
namespace {

// Runs its action when the scope ends, on every path out of it.
struct ScopeExit {
  std::function<void()> action;
  ~ScopeExit() { action(); }
};

// What the loop watches for, filled in by the observers.
struct Watch {
  bool mainEntered = false;
  bool tipShown = false;
  std::optional<TipAnswer> pendingAnswer;
  engine::Ref<GameDualTipUI> pendingDialog;
};

}  // namespace

std::filesystem::path DefaultDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "launcher-shell";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "launcher-shell";
  return std::filesystem::current_path() / "launcher-data";
}

int RunLauncher(const LauncherOptions& options, const HostEnvironment& environment) {
  const auto started = std::chrono::steady_clock::now();
  auto realSeconds = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // [SECTION] Files the options name
  std::optional<engine::DeviceProfile> profile;
  std::optional<java::SdkProfile> sdkProfile;
  try {
    if (options.settings) DeploymentSettings::Replace(DeploymentSettings::LoadFile(*options.settings));
    if (options.device) profile = engine::DeviceProfile::Load(*options.device);
    if (options.sdk) {
      auto read = java::ReadSdkProfile(*options.sdk);
      if (!read.error.empty()) throw std::invalid_argument(read.error);
      sdkProfile = std::move(read.profile);
    }
  } catch (const std::exception& error) {
    std::cerr << "shell-launcher: " << error.what() << "\n";
    return kExitUsage;
  }

  // [SECTION] The demo: the development services in this process, with the demo content
  std::unique_ptr<devserver::DevServices> demoServices;
  std::filesystem::path builtin = options.builtin ? *options.builtin : std::filesystem::path();
  if (options.demo) {
    if (environment.demoContent.empty() || !std::filesystem::exists(environment.demoContent)) {
      std::cerr << "shell-launcher: the demo content is not built (make demo builds it)\n";
      return kExitUsage;
    }
    try {
      devserver::Options services;
      services.contentDir = environment.demoContent;
      services.settings = DeploymentSettings::Current();
      services.walletNode = options.walletNode.value_or("");
      demoServices = std::make_unique<devserver::DevServices>(std::move(services));
      demoServices->Start();
      DeploymentSettings::Replace(demoServices->PointSettingsAt(DeploymentSettings::Current()));
      if (!profile && !environment.demoDevice.empty()) profile = engine::DeviceProfile::Load(environment.demoDevice);
    } catch (const std::exception& error) {
      std::cerr << "shell-launcher: the demo cannot start: " << error.what() << "\n";
      return kExitUsage;
    }
    if (!sdkProfile && !environment.demoSdk.empty()) {
      auto read = java::ReadSdkProfile(environment.demoSdk);
      if (read.ok()) sdkProfile = std::move(read.profile);
    }
    if (builtin.empty()) builtin = environment.demoBuiltin;
  }
  FsmInitializePackage::BuiltinRoot = builtin;

  // [SECTION] Trace
  std::ofstream traceFile;
  std::ostream* traceStream = nullptr;
  if (options.trace) {
    if (*options.trace == "-") {
      traceStream = environment.standardOutput ? environment.standardOutput : &std::cout;
    } else {
      traceFile.open(*options.trace, std::ios::binary | std::ios::trunc);
      if (!traceFile) {
        std::cerr << "shell-launcher: cannot write the trace file " << *options.trace << "\n";
        return kExitUsage;
      }
      traceStream = &traceFile;
    }
  }
  std::unique_ptr<LauncherTrace> trace;
  if (traceStream) trace = std::make_unique<LauncherTrace>(*traceStream, realSeconds);

  // [SECTION] Engine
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
  // The terminal draws when asked, or by default when standard output is one that the trace
  // does not use.
  const bool terminal = options.presenter == Presenter::Terminal ||
                        (options.presenter == Presenter::Automatic && environment.standardOutputIsTerminal &&
                         !(options.trace && *options.trace == "-"));
  if (terminal) engineOptions.presenter = std::make_unique<TerminalPresenter>();
  engine::Engine engine(std::move(engineOptions));
  // The web client posts into the engine's queue, so it is made after the engine and goes first.
  web::Client web(engine.MainQueue(), {.caFile = DeploymentSettings::Current().caFile});

  // The log goes to logs/launcher.log in the data folder; on the terminal it would tear the screen.
  std::error_code ignored;
  std::filesystem::create_directories(engine.DataDirectory() / "logs", ignored);
  std::ofstream logFile(engine.DataDirectory() / "logs" / "launcher.log", std::ios::app);
  const engine::Log::SinkId fileSink = engine::Log::AddSink([&logFile](engine::LogLevel level, std::string_view text) {
    if (logFile) logFile << '[' << engine::LogLevelName(level) << "] " << text << '\n' << std::flush;
  });
  if (terminal) engine::Log::SetStandardError(false);

  Watch watch;
  engine::Log::SinkId logSink = 0;
  // The observers below point at this function's locals: they go on every way out.
  const ScopeExit unhook{[&] {
    // The asset system and the platform SDK are tied to this engine; they end with it.
    assets::AssetSystem::Destroy();
    java::InstallBridge(nullptr);
    GameDualTipUI::SetShownObserver({});
    EventMgr::SetDispatchObserver({});
    if (logSink) engine::Log::RemoveSink(logSink);
    engine::Log::RemoveSink(fileSink);
    engine::Log::SetStandardError(true);
  }};
  if (trace) {
    logSink = engine::Log::AddSink([&trace](engine::LogLevel level, std::string_view text) {
      trace->Log(engine::LogLevelName(level), text);
    });
    EventMgr::SetDispatchObserver([&trace](std::int32_t, std::string_view name, const core::Value& data) {
      trace->Event(name, data);
    });
    engine.Application().AddQuitObserver([&trace] { trace->Quit(); });
    web.AddObserver([&trace](const web::RequestRecord& record) {
      trace->Http(record.method, record.url, record.status, web::OutcomeName(record.outcome));
    });
  }
  engine.AddSceneLoadedObserver([&](const std::string& name, engine::SceneMode mode) {
    if (trace) trace->Scene(name, engine::SceneModeName(mode));
    if (name == GameConfig::START_SCENE_NAME) watch.mainEntered = true;
  });
  GameDualTipUI::SetShownObserver([&](GameDualTipUI& dialog) {
    const std::string state = core::EnumToString(dialog.loadState);
    if (trace) {
      trace->Tip(dialog.title ? dialog.title->text : "", dialog.details ? dialog.details->text : "", state,
                 dialog.ShownButtons());
    }
    watch.tipShown = true;
    if (auto it = options.presses.find(state); it != options.presses.end()) {
      watch.pendingAnswer = it->second;
      watch.pendingDialog = &dialog;
    }
  });

  if (const auto problem = InstallPlatformSdk(options, sdkProfile, environment)) {
    std::cerr << "shell-launcher: " << *problem << "\n";
    return kExitUsage;
  }
  RegisterShellTypes(engine.Types());

  // [SECTION] First scene
  if (options.scene) {
    std::ifstream in(*options.scene, std::ios::binary);
    if (!in) {
      std::cerr << "shell-launcher: cannot read the scene file " << options.scene->string() << "\n";
      return kExitUsage;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine.LoadSceneFromText("Launcher", text, engine::SceneMode::Single, options.scene->string());
  } else {
    const auto text = engine.Resources().LoadText("Scenes/Launcher");
    if (!text) {
      std::cerr << "shell-launcher: the built-in first scene Scenes/Launcher is missing from "
                << environment.resourcesDirectory.string() << "\n";
      return kExitUsage;
    }
    engine.LoadSceneFromText("Launcher", *text, engine::SceneMode::Single, "Resources/Scenes/Launcher");
  }

  if (const auto problem = ApplyFirstSceneOptions(options)) {
    std::cerr << "shell-launcher: " << *problem << "\n";
    return kExitUsage;
  }

  // [SECTION] Frames
  int exitCode = kExitQuit;
  auto nextFrame = std::chrono::steady_clock::now();
  for (;;) {
    engine.Frame();
    if (trace) trace->SetFrame(engine.Time().frameCount);
    if (watch.pendingAnswer) {
      // Answer one frame after the tip was drawn, through the button, as a person would.
      GameDualTipUI* dialog = watch.pendingDialog.get();
      const TipAnswer answer = *watch.pendingAnswer;
      watch.pendingAnswer.reset();
      if (dialog) {
        engine::Button* button = answer == TipAnswer::Ok ? dialog->confirmButton.get() : dialog->cancelButton.get();
        if (!button || !button->Click()) engine::Log::Warning("--press: the tip has no such button on show");
      }
    }
    if (options.until == Until::Main && watch.mainEntered) {
      exitCode = kExitReached;
      break;
    }
    if (options.until == Until::Tip && watch.tipShown) {
      exitCode = kExitTipShown;
      break;
    }
    if (engine.Application().QuitRequested()) {
      exitCode = options.until == Until::Quit ? kExitReached : kExitQuit;
      break;
    }
    if (options.maxSeconds && realSeconds() >= *options.maxSeconds) {
      exitCode = kExitTimeLimit;
      break;
    }
    if (environment.awaitNextFrame) {
      environment.awaitNextFrame();
      continue;
    }
    nextFrame += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(environment.frameSeconds));
    const auto now = std::chrono::steady_clock::now();
    if (nextFrame > now) std::this_thread::sleep_until(nextFrame);
    else nextFrame = now;  // a long frame: do not try to catch up
  }

  return exitCode;
}

}  // namespace launcher
