#include "shell/common/GameTools.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/common/DeploymentSettings.h"

namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The pieces are views into `text`, so that text must outlive the returned list.
std::vector<std::string_view> VersionPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The `<=` admits a start just past a final dot: for "1." the second round begins at 2, finds an
  // empty piece, drops it and stops. "1..2" likewise gives 1 and 2.
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const std::string_view piece = Trim(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return pieces;
}

std::int32_t ParsePiece(std::string_view piece) {
  std::string_view digits = piece;
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check rejects trailing text such as "1a", where parsing stops early without an error;
  // the error check catches overflow such as 2147483648.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    throw std::invalid_argument("version piece \"" + std::string(piece) + "\" is not a 32-bit decimal integer");
  return value;
}

std::vector<std::int32_t> VersionNumbers(std::string_view text) {
  std::vector<std::int32_t> numbers;
  for (const std::string_view piece : VersionPieces(text)) numbers.push_back(ParsePiece(piece));
  return numbers;
}

// A failed save is logged and not rethrown, so callers get no sign that the value did not reach
// the disk.
void Flush(engine::Prefs& prefs) {
  try {
    prefs.Save();
  } catch (const std::exception& error) {
    engine::Log::Error(std::string("preferences not saved: ") + error.what());
  }
}

}  // namespace

bool GameTools::CheckVersion(std::string_view local, std::string_view target) {
  // Every piece is read first, so a text that is not a version is an error whatever it is
  // compared with.
  std::vector<std::int32_t> localNumbers = VersionNumbers(local);
  std::vector<std::int32_t> targetNumbers = VersionNumbers(target);
  // No required version is no requirement (a configuration without a version entry).
  if (targetNumbers.empty()) return false;
  // The shorter list is padded with zeros: 1.0 and 1.0.0 are the same version.
  const std::size_t length = std::max(localNumbers.size(), targetNumbers.size());
  // Without padding, the lexicographical comparison would rank {1, 0} below {1, 0, 0} and report
  // an update between equal versions.
  localNumbers.resize(length, 0);
  targetNumbers.resize(length, 0);
  // The first piece that differs decides: an installed 2.0 is not older than a required 1.5.
  return std::lexicographical_compare(localNumbers.begin(), localNumbers.end(), targetNumbers.begin(),
                                      targetNumbers.end());
}

GameTools::VersionParts GameTools::SplitVersionSuffix(std::string_view text) {
  const auto end = text.find_first_not_of("0123456789. \t");
  if (end == std::string_view::npos) return {Trim(text), {}};
  return {Trim(text.substr(0, end)), Trim(text.substr(end))};
}

bool GameTools::IsVersion(std::string_view text) {
  try {
    VersionNumbers(text);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

std::int64_t GameTools::GetCurTime() {
  const std::int64_t ns = engine::Engine::Instance().GetClock().UtcNow().count();
  constexpr std::int64_t kPerMs = 1'000'000;
  // Integer division truncates toward zero, so -1 ns gives ms 0 and rest -1; the correction below
  // turns that into ms -1 and rest 999999, and rounding then gives 0.
  std::int64_t ms = ns / kPerMs;
  std::int64_t rest = ns % kPerMs;
  if (rest < 0) {  // floor for times before 1970
    rest += kPerMs;
    --ms;
  }
  // Halves go to the even neighbour: 2,500,000 ns stays at 2, while 3,500,000 ns becomes 4.
  if (rest > kPerMs / 2 || (rest == kPerMs / 2 && ms % 2 != 0)) ++ms;
  return ms;
}

void GameTools::ExitGame() { engine::Engine::Instance().Application().Quit(); }

const std::string& GameTools::key() { return DeploymentSettings::Current().bundleKey; }

const std::string& GameTools::iv() { return DeploymentSettings::Current().bundleIv; }

void PlayerPrefTools::SetInt(std::string_view key, std::int32_t value) {
  engine::Prefs& prefs = engine::Engine::Instance().Preferences();
  prefs.SetInt(key, value);
  Flush(prefs);
}

void PlayerPrefTools::SetFloat(std::string_view key, float value) {
  engine::Prefs& prefs = engine::Engine::Instance().Preferences();
  prefs.SetFloat(key, value);
  Flush(prefs);
}

void PlayerPrefTools::SetString(std::string_view key, std::string_view value) {
  engine::Prefs& prefs = engine::Engine::Instance().Preferences();
  prefs.SetString(key, value);
  Flush(prefs);
}

void PlayerPrefTools::DeleteKey(std::string_view key) {
  engine::Prefs& prefs = engine::Engine::Instance().Preferences();
  prefs.DeleteKey(key);
  Flush(prefs);
}
