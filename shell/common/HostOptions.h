// HostOptions: what the program that hosts the shell (the launcher) hands it at set-up.
//
// The host puts one HostOptions into the engine's options (engine::EngineOptions::host); the
// shell's parts read it through CurrentHostOptions(). Nothing writes it after the engine is made,
// so a setting cannot change under a running start, and a run's settings end with its engine: the
// next engine (the next test) starts from its own. Without a host (tests that make a bare engine)
// every option has its default.
//
// Main thread only, like the engine.
#pragma once

#include <filesystem>
#include <functional>

class GameDualTipUI;

struct HostOptions {
  // The built-in copy of the content package's folder; empty: the default place below the built-in
  // resources ("Packages/<package>"). The launcher's --builtin sets it.
  std::filesystem::path builtinRoot;
  // Called after every tip the dialog shows, with the dialog as shown (the launcher's trace and its
  // scripted answers); empty: nobody is told.
  std::function<void(GameDualTipUI&)> tipShown;
};

// The options of the engine that exists now; the defaults when there is no engine or its host
// gave none.
const HostOptions& CurrentHostOptions();
