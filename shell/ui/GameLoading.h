// GameLoading: the launcher's loading screen (progress bar, percentage, animated status line,
// waiting indicator, version line).
//
// Passive: it follows the stages that other parts dispatch as "OnLoadStateChange" (a LoadState,
// its name or its number), shows the localised status text of each stage from the frame the
// stage begins, and while the content
// download runs (DownLoadABStart) reads the download service's progress every frame. The status
// line gains one dot every time more than half a second has passed (1 to 5 dots, then none);
// during the download the line is rewritten every frame, so its byte count is always current, and
// the speed line below the percentage shows the speed and the time left (TransferRate).
// Widgets are scene references; an unset one is skipped. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Widgets.h"
#include "shell/common/LoadState.h"
#include "shell/ui/TransferRate.h"

class CEvent;

namespace engine {
class TypeRegistry;
}

class GameLoading : public engine::Component {
 public:
  // [SECTION] Scene fields, in declaration order
  engine::Ref<engine::Slider> loadSlider;  // download progress bar
  engine::Ref<engine::Text> processText;   // percentage text
  engine::Ref<engine::Text> tipsText;      // not used by the shell
  engine::Ref<engine::Image> tip_Image;    // hidden on every state change
  engine::Ref<engine::Text> tips;          // animated status line
  engine::Ref<engine::Entity> waittingUI;  // waiting indicator
  engine::Ref<engine::Text> tip_Version;   // version line; may be unset
  engine::Ref<engine::Text> speedText;     // download speed and time left; may be unset
  float stepValue = 10;                    // not used by the shell
  float valueTotal = 200;                  // not used by the shell
  LoadState loadState = LoadState::None;   // current stage
  std::string tipstext;                    // status text without dots
  std::string postfix = ".";               // the animation's dot
  std::int32_t temp = 0;                   // dots shown now (0..5)
  float timer = 0;                         // seconds since the last animation step

  // [SECTION] Steps
  // Resets the screen, listens to "OnLoadStateChange", clears the version line, shows None.
  void OnCreate() override;
  // In DownLoadABStart reads the download progress; then the dot animation.
  void OnUpdate() override;
  // Stops listening.
  void OnDestroy() override;

  // [SECTION] Operations
  // The "OnLoadStateChange" listener: a payload that is not a LoadState (or its name or number)
  // throws std::invalid_argument to the dispatcher and keeps the previous state.
  void OnChangeLoadState(CEvent& e);
  // loadState = `state`, then shows it (for the game code).
  void ChangeLoadState(LoadState state);
  // The version line shows GameConfig's ResVersionNum (when the line is set).
  void ShowVersion();
  // Hides the image, the bar and the waiting indicator; clears the status text.
  void ResetShow();
  // Hides the screen's own object, then ResetShow().
  void Hide();

 private:
  void ShowLoading();
  void GameAdsLoading();
  void UpdateText();
  void ShowSpeed(double downloadedBytes, double totalBytes);
  std::string DottedStatus() const;

  TransferRate _rate;
};

// Registers GameLoading with its scene fields.
void RegisterLoadingScreenTypes(engine::TypeRegistry& types);
