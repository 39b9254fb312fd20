// LauncherPresenter: which presenter the launcher draws with, and the hint a headless run gives
// when a tip waits for an answer nobody scripted.
//
// The choice: --headless, --terminal and --window choose explicitly; without one, a window when a
// display is available (the environment names one and a window opens), else the terminal when
// standard output is one that the trace does not use, else nothing. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/launcher/HostEnvironment.h"
#include "apps/launcher/LauncherOptions.h"
#include "platform/core/Result.h"
#include "platform/engine/Presenter.h"

namespace launcher {

struct PresenterChoice {
  std::unique_ptr<engine::Presenter> presenter;  // null: headless
  Presenter kind = Presenter::Headless;          // Headless, Terminal or Window
};

// Makes the presenter for `options` (see above); an error when --window asks for a window and
// none opens.
core::Result<PresenterChoice> MakePresenter(const LauncherOptions& options, const HostEnvironment& environment);

// The one line a headless run writes to standard error when the tip of `state` waits and no
// --press answers it; no value when the run answers it or would not wait for it.
std::optional<std::string> UnansweredTipHint(const LauncherOptions& options, Presenter kind, const std::string& state,
                                             const std::vector<std::string>& buttons);

}  // namespace launcher
