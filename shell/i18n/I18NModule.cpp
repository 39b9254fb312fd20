/*
 * Reads the list of language codes and then one language's texts into static tables, and answers
 * lookups from them. Loading is a chain: Init requests the list, the list's callback requests the
 * language file, and that file's callback fills Strs. Two flags steer it: _isLoad marks a load as
 * started, _isInited marks texts as present, and Init does nothing while either is set. A lookup
 * starts the built-in load itself when no texts are present.
 */
#include "shell/i18n/I18NModule.h"

#include <algorithm>
#include <exception>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/StaticState.h"
#include "shell/i18n/CompositeFormat.h"
#include "shell/resources/ResourceManager.h"

namespace I18NFramework {
namespace {

constexpr std::string_view kDefaultLang = "en";
constexpr std::string_view kLangListPath = "I18N/lang";
constexpr std::string_view kLangFolder = "I18N/";

// Splits at every occurrence of `separator`; empty pieces are kept.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  // The pieces are views into `text`, which must outlive them. `separator` must not be empty, or
  // the loop would never advance. A separator at the end yields a last empty piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// `text` with every `from` replaced by `to`, scanning left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Searching resumes after the replaced part, so inserted text is not scanned again.
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

// [SECTION] State

const std::string& I18NModule::Lang() {
  // The reference is to _lang itself, so a later SetLang changes what a holder of it sees.
  if (_lang.empty()) _lang = kDefaultLang;
  return _lang;
}

std::int32_t I18NModule::LangIndex() { return GetIndexByLang(Lang()); }

std::int32_t I18NModule::InitLangIndex() { return std::max(GetIndexByLang(kDefaultLang), 0); }

// [SECTION] Languages

std::int32_t I18NModule::GetIndexByLang(std::string_view langKey) {
  const auto it = std::find(_i18NConfig.begin(), _i18NConfig.end(), langKey);
  return it == _i18NConfig.end() ? -1 : static_cast<std::int32_t>(it - _i18NConfig.begin());
}

std::string I18NModule::GetLangByIndex(std::int32_t langIdx) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The -1 of
  // GetIndexByLang therefore ends at the first entry.
  if (langIdx >= 0 && static_cast<std::size_t>(langIdx) < _i18NConfig.size())
    return _i18NConfig[static_cast<std::size_t>(langIdx)];
  return _i18NConfig.empty() ? std::string() : _i18NConfig.front();
}

bool I18NModule::FindInLangList(std::string_view /*itemName*/, std::string_view langName) {
  return GetIndexByLang(langName) >= 0;
}

std::string I18NModule::GetSystemLanguage() {
  if (!_i18NConfig.empty()) return _i18NConfig.front();
  engine::Engine* running = engine::Engine::Current();
  return running ? running->GetDevice().language : std::string("Unknown");
}

void I18NModule::SetLang(std::string lang) { _lang = std::move(lang); }

// The initializer only registers the lambda. Unlike Reset(), the lambda also drops the texts, the
// list and the chosen language.
const bool I18NModule::s_staticReset = engine::RegisterStaticReset([] {
  Strs.clear();
  _i18NConfig.clear();
  _lang.clear();
  _isInited = false;
  _isLoad = false;
});

// [SECTION] Loading

void I18NModule::Reset() {
  _isInited = false;
  _isLoad = false;
}

void I18NModule::Init(bool isLocal) {
  // A load that found no file leaves _isLoad set, so later lookups do not retry it until Reset().
  if (_isInited || _isLoad) return;
  _isLoad = true;
  LoadText(std::string(kLangListPath), isLocal, &OnLangListLoaded);
}

void I18NModule::OnLangListLoaded(std::optional<std::string> text, bool isLocal) {
  if (!text) return;  // no list: the tables stay not loaded
  // Appended, never cleared: a second initialisation repeats the entries, as callers expect.
  for (std::string& entry : ParseLangList(*text)) _i18NConfig.push_back(std::move(entry));
  InitLang(isLocal);
}

// With no language set, Lang() supplies "en" and the path is "I18N/en".
void I18NModule::InitLang(bool isLocal) { LoadText(std::string(kLangFolder) + Lang(), isLocal, &OnLangFileLoaded); }

void I18NModule::OnLangFileLoaded(std::optional<std::string> text, bool /*isLocal*/) {
  if (!text) return;  // no file: the old texts stay
  Strs.clear();
  for (auto& [key, value] : ParseLangFile(*text)) Strs.insert_or_assign(std::move(key), std::move(value));
  _isInited = true;
}

void I18NModule::InitModuleLang(std::string langName, bool isLocal) {
  // Without the reset, Init would return at once after an earlier load. _lang must be set before
  // Init, because a local load reads it before Init returns.
  Reset();
  _lang = std::move(langName);
  Init(isLocal);
}

// Keys absent from `dict` keep their texts. Setting _isInited also stops lookups from loading the
// built-in tables.
void I18NModule::InitStrDict(const std::unordered_map<std::string, std::string>& dict) {
  for (const auto& [key, value] : dict) Strs.insert_or_assign(key, value);
  _isInited = true;
}

void I18NModule::LoadText(const std::string& path, bool isLocal, void (*done)(std::optional<std::string>, bool)) {
  engine::Engine* running = engine::Engine::Current();
  if (!running) {
    engine::Log::Warning("I18NModule: no engine runs; cannot read " + path);
    done(std::nullopt, isLocal);
    return;
  }
  if (isLocal) {
    auto text = running->Resources().LoadText(path);
    done(text ? std::optional<std::string>(std::move(text).value()) : std::nullopt, isLocal);
    return;
  }
  ResourceManager* resources = ResourceManager::Instance();
  if (!resources) {
    engine::Log::Warning("I18NModule: no ResourceManager is registered; cannot read " + path);
    done(std::nullopt, isLocal);
    return;
  }
  // The callback runs once the load is done, between frames; a failed load never calls it.
  resources->LoadAssetAsync<assets::TextAsset>(
      path, {}, {}, ResourceCallback<assets::TextAsset>([done, isLocal](std::shared_ptr<assets::TextAsset> text) {
        done(text ? std::optional<std::string>(std::string(text->text())) : std::nullopt, isLocal);
      }));
}

// [SECTION] Lookups

std::optional<I18N> I18NModule::Str(const std::optional<std::string>& str, bool& result) {
  result = false;
  if (!str) return std::nullopt;
  // A local load finishes inside this call, so the search below already sees its texts. While a
  // package load is pending, Init returns at once and the search uses the present Strs.
  if (!_isInited) Init(true);
  const auto it = Strs.find(*str);
  // An empty translation counts as missing, so the key is shown instead.
  if (it != Strs.end() && !it->second.empty()) {
    result = true;
    return I18N(it->second, *str);
  }
  return I18N(*str);
}

std::string I18NModule::Str(const std::optional<std::string>& str) {
  if (!str) return "Null";
  bool found = false;
  return Str(str, found)->Translated;
}

std::string I18NModule::Str(std::int32_t code) { return Str(std::optional<std::string>(std::to_string(code))); }

std::string I18NModule::Str2(const std::optional<std::string>& key, const std::string& notfoundstr) {
  if (!key) return "Null";
  bool found = false;
  std::optional<I18N> text = Str(key, found);
  return found ? text->Translated : notfoundstr;
}

std::string I18NModule::StrFormatCatchException(std::int32_t code, const std::vector<core::Value>& args) {
  try {
    // A code without a text yields its own digits as the pattern; 1001 gives "1001" whatever the
    // arguments.
    return CompositeFormat::Format(Str(code), args);
  } catch (const std::exception&) {
    return std::to_string(code);
  }
}

// [SECTION] File formats

std::vector<std::string> I18NModule::ParseLangList(std::string_view text) {
  std::vector<std::string> entries;
  // "en\r\nfr\r\n" gives "en", "fr" and "".
  for (std::string_view piece : Split(text, "\r\n")) entries.emplace_back(piece);
  return entries;
}

std::vector<std::pair<std::string, std::string>> I18NModule::ParseLangFile(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> records;
  for (std::string_view record : Split(text, "\t\n")) {
    const std::vector<std::string_view> fields = Split(record, "\t");
    // "k\tv\t\n" splits to "k\tv", two fields, and is skipped; "k\tv\tx\t\n" has three and is
    // kept.
    if (fields.size() < 3) continue;
    // Escapes are replaced only in the text; the key is taken as it stands.
    records.emplace_back(std::string(fields[0]), ReplaceAll(ReplaceAll(fields[1], "\\n", "\n"), "\\t", "\t"));
  }
  return records;
}

}  // namespace I18NFramework

std::string I18N::Str(const std::optional<std::string>& str) { return I18NFramework::I18NModule::Str(str); }
