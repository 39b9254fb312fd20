/*
 * Receives the platform SDK's answers as comma-separated text and turns them into game state, tips
 * and events. AndroidCallBack splits the message, reads the code from field 1 and handles the
 * Wi-Fi name (8) and the device check (7) itself. Any message that is not rejected on the way is
 * then passed on whole as a general event, whatever its code. The device check is thus a round
 * trip: a GetTotalMemery request goes out through a bridge class, and its answer comes back here.
 */
#include "shell/sdk/TalvoSDKManager.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/common/LoadTipState.h"
#include "shell/common/Tips.h"
#include "shell/sdk/PlatformObject.h"

namespace {

// A decimal integer of type Int as the SDK writes it: optional surrounding white space, an
// optional sign, digits. Anything else, or a number that does not fit, gives no value.
template <class Int>
std::optional<Int> ParseInteger(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  // For " 42 " the first and last non-space positions are 1 and 2, so the length is 2 - 1 + 1 = 2.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // std::from_chars accepts a minus sign but no plus, so one leading plus is removed. "+-5" keeps
  // its plus and is therefore refused, where stripping it would have let it pass as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12a" parses as 12 but stops before the end, and "3000000000" is
  // consumed fully but does not fit 32 bits.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SplitFields(const std::string& data) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = data.find(',', start);
    // After the last comma, find gives npos and substr cuts the excess length to the end of the
    // text. Empty fields are kept, so "a,,b" gives three fields and "a," gives two, and positions
    // stay fixed.
    fields.push_back(data.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

void SendTip(std::string_view text, LoadTipState state) {
  ShowTip(std::string(text), state);
}

void Reject(std::string_view why, const std::string& data) {
  engine::Log::Error("TalvoSDKManager AndroidCallBack rejected (" + std::string(why) +
                     "): " + data);
}

}  // namespace

void TalvoSDKManager::init() { jo = ObtainPlatformObject(JAVA_CLASS); }

std::string TalvoSDKManager::GetUUID() {
  if (!EnsurePlatformObject(jo, &init)) return engine::Engine::Instance().GetDevice().deviceId;
  return jo.CallString("GetUUID");
}

void TalvoSDKManager::ExitGame() { engine::Engine::Instance().Application().Quit(); }

void TalvoSDKManager::AndroidCallBack(const std::string& data) {
  engine::Log::Error("TalvoSDKManager AndroidCallBack----》》 data = " + data);
  if (data.empty()) return;
  const std::vector<std::string> fields = SplitFields(data);
  if (fields.size() < 2) return;
  // A code that is not a number becomes 0, which matches neither branch below, so the message
  // still goes out as the general event.
  const std::int32_t code = ParseInteger<std::int32_t>(fields[1]).value_or(0);

  GameConfig& config = GameConfig::self();
  if (code == 8) {
    // A rejected message returns at once, so it changes no state and raises no event.
    if (fields.size() < 3) return Reject("code 8 needs the Wi-Fi name in field 2", data);
    config.WifiName = fields[2];
  } else if (code == 7) {
    if (fields.size() < 4) return Reject("code 7 needs memory and level in fields 2 and 3", data);
    // Memory is read as 64 bits and the level as 32. Both are parsed before anything is counted or
    // compared, so a malformed answer has no partial effect.
    const auto memory = ParseInteger<std::int64_t>(fields[2]);
    const auto level = ParseInteger<std::int32_t>(fields[3]);
    if (!memory) return Reject("code 7 memory is not a 64-bit integer", data);
    if (!level) return Reject("code 7 level is not a 32-bit integer", data);
    // Counts each well-formed device answer, including those that fail the limits below.
    ++s_deviceAnswers;
    engine::Log::Info("收到设备内存大小为" + std::to_string(*memory) + " 最低的大小为" +
                      std::to_string(config.NeedMemery));
    engine::Log::Info("收到设备版本为" + std::to_string(*level) + " 最低的大小为" +
                      std::to_string(config.NeedSdkVersion));
    engine::Log::Info("收到设备型号为" + engine::Engine::Instance().GetDevice().model);
    // Memory is tested first, so a device that fails both limits shows only the memory tip. A
    // value equal to its limit passes: with limits of 6000 and 29, "a,7,6000,28" passes on memory
    // and gets the version tip.
    if (*memory < config.NeedMemery) {
      SendTip("Memory is below 6GB, unable to run games", LoadTipState::NeedMemery);
    } else if (*level < config.NeedSdkVersion) {
      SendTip("Android Version is below 10, unable to run games", LoadTipState::SdkVersion);
    } else {
      EventMgr::Event().dispatchEvent(EventMId::OnCheckMemerySdkBack);
    }
  }

  // Also reached after a tip was shown. The payload holds all fields as text in their original
  // order, including field 0 and the code, so listeners use the same positions as the code above.
  core::Value::List payload;
  payload.reserve(fields.size());
  for (const std::string& field : fields) payload.emplace_back(field);
  EventMgr::Event().dispatchEvent(EventMId::OnAndroidCallBack, core::Value(std::move(payload)));
}

void RegisterSdkTypes(engine::TypeRegistry& types) {
  types.Register<TalvoSDKManager>("TalvoSDKManager")
      .Message("AndroidCallBack", &TalvoSDKManager::AndroidCallBack);
}
