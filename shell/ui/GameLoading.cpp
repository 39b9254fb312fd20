#include "shell/ui/GameLoading.h"

#include <stdexcept>

#include "platform/core/Callable.h"
#include "platform/engine/Engine.h"
#include "platform/engine/TypeRegistry.h"
#include "shell/common/CEvent.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/i18n/CompositeFormat.h"
#include "shell/i18n/I18NModule.h"
#include "shell/patch/AADownLoadMgr.h"

using I18NFramework::I18NModule;

namespace {

// These numbers are keys into the language tables, looked up through I18NModule.
constexpr std::int32_t kConfigText = 100267;
constexpr std::int32_t kDeviceText = 100268;
constexpr std::int32_t kDownloadText = 100269;
constexpr std::int32_t kProgressText = 100270;
constexpr std::int32_t kSpeedText = 70000231;      // {0}: MiB per second, {1}: time left
constexpr std::int32_t kMeasuringText = 70000232;  // before the speed is known
// A power of two, so the multiplication only shifts the exponent: 5242880 bytes give exactly 5.
constexpr float kBytesToMiB = 9.5367431640625E-07f;  // 2^-20

template <class W>
void SetShown(const engine::Ref<W>& widget, bool shown) {
  if (widget) widget->entity().SetActive(shown);
}

// Handles references to a bare entity. On an equal match C++ prefers this function to the
// template, which would go through entity().
void SetShown(const engine::Ref<engine::Entity>& object, bool shown) {
  if (object) object->SetActive(shown);
}

std::string Fixed2(float value) { return CompositeFormat::FormatValue(core::Value(value), "F2"); }

}  // namespace

// [SECTION] Steps

void GameLoading::OnCreate() {
  ResetShow();
  EventMgr::Event().addEventListener(EventMId::OnLoadStateChange, core::Bind(this, &GameLoading::OnChangeLoadState));
  if (tip_Version) tip_Version->text.clear();
  // `loadState` is a registered field, so a value from the scene may be in it; the screen starts
  // at None regardless. None has no case of its own in ShowLoading and gives an empty status.
  loadState = LoadState::None;
  ShowLoading();
}

void GameLoading::OnUpdate() {
  // Runs before UpdateText, so a dot step in the same frame already uses the new byte counts. In
  // the other stages the download service is not asked.
  if (loadState == LoadState::DownLoadABStart) GameAdsLoading();
  UpdateText();
}

void GameLoading::OnDestroy() {
  // Names the same object and method as OnCreate did. Without the removal the dispatcher would
  // keep a callback into a destroyed component.
  EventMgr::Event().removeEventListener(EventMId::OnLoadStateChange, core::Bind(this, &GameLoading::OnChangeLoadState));
}

// [SECTION] Operations

void GameLoading::OnChangeLoadState(CEvent& e) {
  if (e.data().IsNull()) return;
  const std::optional<LoadState> state = e.data().AsEnum<LoadState>();
  if (!state)
    throw std::invalid_argument("OnLoadStateChange: \"" + e.data().ToString() + "\" is not a LoadState");
  loadState = *state;
  // A repeated stage is not filtered out: a second DownLoadABStart puts the bar back to 0 and
  // restarts the speed measurement.
  ShowLoading();
}

void GameLoading::ChangeLoadState(LoadState state) {
  loadState = state;
  ShowLoading();
}

void GameLoading::ShowVersion() {
  if (tip_Version) tip_Version->text = GameConfig::self().ResVersionNum;
}

// `processText` is not among the widgets hidden here; DownLoadABStart clears and shows it.
void GameLoading::ResetShow() {
  SetShown(speedText, false);
  SetShown(tip_Image, false);
  SetShown(loadSlider, false);
  SetShown(waittingUI, false);
  tipstext.clear();
}

// The listener and `loadState` stay, so later stages still update the widgets, but nothing here
// makes the object active again.
void GameLoading::Hide() {
  entity().SetActive(false);
  ResetShow();
}

void GameLoading::ShowLoading() {
  ResetShow();
  switch (loadState) {
    case LoadState::DownConfigStart:
      tipstext = I18NModule::Str(kConfigText);
      break;
    case LoadState::ConfigError:
      SetShown(waittingUI, true);
      tipstext = I18NModule::Str(kConfigText);
      break;
    case LoadState::MemeryAndSdkVersion:
    case LoadState::NotMemeryAndSdkVersion:
      tipstext = I18NModule::Str(kDeviceText);
      break;
    case LoadState::StopServer:
    case LoadState::NotNeedDownLoadAB:
    case LoadState::EnterGame:
      break;  // the status line keeps its last text (UpdateText writes only non-empty ones)
    case LoadState::DownLoadABStart:
      if (processText) processText->text.clear();
      if (loadSlider) loadSlider->SetValue(0);
      tipstext = I18NModule::Str(kDownloadText);
      SetShown(processText, true);
      SetShown(loadSlider, !GameConfig::self().IsIosReview());
      _rate.Reset();
      if (speedText) speedText->text.clear();
      SetShown(speedText, true);
      break;
    case LoadState::DownLoadABFinish:
      tipstext = I18NModule::Str(kDownloadText);
      if (loadSlider) loadSlider->SetValue(1);
      break;
    default:
      tipstext.clear();
      break;
  }
  // A stage's text shows on the frame the stage begins, not with the first dot half a second on.
  if (tips && !tipstext.empty()) tips->text = DottedStatus();
}

void GameLoading::GameAdsLoading() {
  const DownloadInfo info = AADownLoadMgr::Instance().GetDownLoadProgress();
  // `progress` is a fraction: 0.4567 is shown as "45.67%", while the bar takes the fraction
  // itself.
  if (processText) processText->text = CompositeFormat::Format("{0:F2}%", {core::Value(info.progress * 100.0f)});
  if (loadSlider) loadSlider->SetValue(info.progress);
  // Stored without dots, so that DottedStatus can add them anew each time. 5242880 of 10485760
  // bytes fill the pattern with "5.00" and "10.00".
  tipstext = I18NModule::StrFormat(kProgressText, Fixed2(info.downloadedBytes * kBytesToMiB),
                                   Fixed2(info.totalBytes * kBytesToMiB));
  // The byte count is current at every frame; the dots still step every half second.
  if (tips) tips->text = DottedStatus();
  ShowSpeed(info.downloadedBytes, info.totalBytes);
}

void GameLoading::ShowSpeed(double downloadedBytes, double totalBytes) {
  if (!speedText) return;
  _rate.Add(engine::Engine::Instance().Time().realtimeSinceStartup, downloadedBytes);
  const std::optional<double> speed = _rate.BytesPerSecond();
  // While the samples give no speed yet, a placeholder text stands here, in English if the tables
  // lack it.
  if (!speed) {
    speedText->text = I18NModule::Str2(std::to_string(kMeasuringText), "Measuring the speed");
    return;
  }
  const std::optional<double> left = _rate.SecondsLeft(totalBytes);
  constexpr std::string_view kEnglish = "{0}MB/s, {1} left";
  // A speed of 1572864 bytes per second becomes "1.50"; with no estimate of the time left, the
  // English line reads "1.50MB/s, --:-- left".
  const std::vector<core::Value> args = {core::Value(Fixed2(static_cast<float>(*speed) * kBytesToMiB)),
                                         core::Value(left ? TransferRate::Clock(*left) : std::string("--:--"))};
  // Uncaught, the exception would leave OnUpdate on every frame of the download, because the same
  // pattern would fail each time.
  try {
    speedText->text = CompositeFormat::Format(I18NModule::Str2(std::to_string(kSpeedText), std::string(kEnglish)), args);
  } catch (const FormatError&) {
    speedText->text = CompositeFormat::Format(kEnglish, args);  // a language file's pattern that does not fit
  }
}

// Builds a new string and leaves `tipstext` alone: "Loading" with `temp` 3 gives "Loading...".
// screens::StatusStem relies on `tipstext` being the start of the line.
std::string GameLoading::DottedStatus() const {
  std::string line = tipstext;
  for (std::int32_t i = 0; i < temp; ++i) line += postfix;
  return line;
}

void GameLoading::UpdateText() {
  timer += static_cast<float>(engine::Engine::Instance().Time().deltaTime);
  if (!(timer > 0.5f)) return;
  // With an empty status the widget keeps its text and the dot count stands still.
  if (!tipstext.empty()) {
    // Runs 0, 1, 2, 3, 4, 5 and back to 0.
    temp = temp + 1 == 6 ? 0 : temp + 1;
    if (tips) tips->text = DottedStatus();
  }
  // The excess over half a second is dropped: at 0.2 s per frame the step comes at 0.6 s, not at
  // 0.5 s.
  timer = 0;
}

void RegisterLoadingScreenTypes(engine::TypeRegistry& types) {
  types.Register<GameLoading>("GameLoading")
      .Field("loadSlider", &GameLoading::loadSlider)
      .Field("processText", &GameLoading::processText)
      .Field("tipsText", &GameLoading::tipsText)
      .Field("tip_Image", &GameLoading::tip_Image)
      .Field("tips", &GameLoading::tips)
      .Field("waittingUI", &GameLoading::waittingUI)
      .Field("tip_Version", &GameLoading::tip_Version)
      .Field("speedText", &GameLoading::speedText)
      .Field("stepValue", &GameLoading::stepValue)
      .Field("valueTotal", &GameLoading::valueTotal)
      .Field("loadState", &GameLoading::loadState)
      .Field("tipstext", &GameLoading::tipstext)
      .Field("postfix", &GameLoading::postfix)
      .Field("temp", &GameLoading::temp)
      .Field("timer", &GameLoading::timer);
}
