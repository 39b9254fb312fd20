/*
 * Turns the parsed options and the host's environment into the parts a run starts from. The
 * functions keep no state of their own, so their order follows from what they hand on: the clock
 * goes into OpenTrace, the presenter and device profile into MakeEngineOptions, and LoadFirstScene
 * needs an engine that already exists.
 */
#include "apps/launcher/LauncherSetup.h"

#include <chrono>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "apps/launcher/LauncherHost.h"
#include "shell/common/DeploymentSettings.h"

namespace launcher {

std::function<double()> RealSecondsFromNow() {
  const auto started = std::chrono::steady_clock::now();
  // The steady clock never runs backwards when the system time is changed. The start is captured
  // by value, so copies of the function all count from the same moment.
  return [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
}

std::filesystem::path BuiltinRoot(const LauncherOptions& options, const HostEnvironment& environment) {
  std::filesystem::path root = options.builtin ? *options.builtin : std::filesystem::path();
  // An empty --builtin counts as not given, and so does an empty demo folder; the result may still
  // be empty.
  if (root.empty() && options.demo) root = environment.demoBuiltin;
  if (root.empty()) root = environment.defaultBuiltin;
  return root;
}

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
  // The trace keeps a reference to the stream, so the file must outlive it. TraceOutput declares
  // `file` before `trace`, and members are destroyed in reverse order.
  output.trace = std::make_unique<LauncherTrace>(*stream, std::move(realSeconds));
  return output;
}

engine::EngineOptions MakeEngineOptions(const LauncherOptions& options, const HostEnvironment& environment,
                                        const std::optional<engine::DeviceProfile>& profile,
                                        std::unique_ptr<engine::Presenter> presenter) {
  engine::EngineOptions engineOptions;
  engineOptions.dataDirectory = options.dataDir ? *options.dataDir : DefaultDataDirectory();
  engineOptions.resourcesDirectory = environment.resourcesDirectory;
  // Reads the settings current at this moment, so they must be in place before this call.
  engineOptions.app.version = DeploymentSettings::Current().appVersion;
  engine::Device device = engine::Device::FromSystem();
  // Applied after the system's facts and the settings' version, so what the profile sets wins.
  if (profile) {
    device.ApplyProfile(*profile);
    engineOptions.app.ApplyProfile(*profile);
  }
  engineOptions.device = std::move(device);
  engineOptions.presenter = std::move(presenter);
  return engineOptions;
}

core::Result<void> LoadFirstScene(engine::Engine& engine, const LauncherOptions& options,
                                  const HostEnvironment& environment) {
  if (options.scene) {
    std::ifstream in(*options.scene, std::ios::binary);
    if (!in) return core::Error("cannot read the scene file " + options.scene->string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The scene is named Launcher here as well, so --scene changes its content but not its name.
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

}  // namespace launcher
