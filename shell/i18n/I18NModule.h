// I18NFramework::I18NModule: the shell's string table, shared with the game code.
//
// It holds the list of language codes ("I18N/lang") and the key-to-text table of the current
// language ("I18N/" + code), and answers lookups by key with the translated text, the key itself
// standing for a text it does not have. The files are read from the application's built-in
// resources (isLocal true, at once) or through the resource manager from the content packages
// (isLocal false: the texts change when its callback runs, between frames). Their formats:
//   list      codes separated by CR LF; every piece, empty ones included, is one entry
//   language  records separated by TAB LF; fields separated by TAB; a record of at least three
//             fields gives key (field 1) and text (field 2); in the text, backslash-n becomes a
//             line feed and then backslash-t a TAB; later records replace earlier ones
// A missing file leaves the texts as they were. Formatting (StrFormat) uses CompositeFormat;
// a text that fails to format gives the code's decimal text.
//
// Static state, main thread only. A lookup before any load loads the built-in tables first.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Value.h"
#include "shell/i18n/I18N.h"

namespace I18NFramework {

class I18NModule {
 public:
  // [SECTION] State
  // Texts of the current language by key.
  static inline std::unordered_map<std::string, std::string> Strs;
  // The current language code; "en" when none was set (it is then set to "en").
  static const std::string& Lang();
  // GetIndexByLang(Lang()).
  static std::int32_t LangIndex();
  // Index of "en" in the language list; 0 when absent.
  static std::int32_t InitLangIndex();
  // The language list, in file order.
  static const std::vector<std::string>& LangList() { return _i18NConfig; }
  // True once the current language's texts are loaded.
  static bool IsInited() { return _isInited; }

  // [SECTION] Languages
  // Index of the first entry equal to `langKey`; -1 when absent.
  static std::int32_t GetIndexByLang(std::string_view langKey);
  // The entry at `langIdx`; outside the list, the first entry ("" when the list is empty).
  static std::string GetLangByIndex(std::int32_t langIdx);
  // Whether `langName` is in the language list (`itemName` has no effect).
  static bool FindInLangList(std::string_view itemName, std::string_view langName);
  // The first entry of the list; only when it is empty, the device language's name ("English").
  static std::string GetSystemLanguage();
  // Sets the code that the next InitLang loads; nothing is reloaded.
  static void SetLang(std::string lang);

  // [SECTION] Loading
  // Marks the tables as not loaded (the list and the texts stay until new ones are parsed).
  static void Reset();
  // Loads the list, then the current language (once until the next Reset).
  static void Init(bool isLocal);
  // Loads the current language's texts.
  static void InitLang(bool isLocal);
  // Reset(), then the language `langName`, then Init(isLocal).
  static void InitModuleLang(std::string langName, bool isLocal);
  // Copies every entry into Strs (replacing equal keys) and marks the tables loaded.
  static void InitStrDict(const std::unordered_map<std::string, std::string>& dict);

  // [SECTION] Lookups
  // The translation of `str` with `result` true, or I18N(str) with `result` false; nothing for a
  // missing key. Loads the built-in tables first when none are loaded.
  static std::optional<I18N> Str(const std::optional<std::string>& str, bool& result);
  // The translated text of `str`; "Null" for a missing key.
  static std::string Str(const std::optional<std::string>& str);
  // The text of a numeric code (its decimal text as key).
  static std::string Str(std::int32_t code);
  // The translation of `key`, `notfoundstr` when there is none, "Null" for a missing key.
  static std::string Str2(const std::optional<std::string>& key, const std::string& notfoundstr);
  // The code's text formatted with 1 to 10 arguments ({0} ... {9}).
  template <class... Args>
    requires(sizeof...(Args) >= 1 && sizeof...(Args) <= 10 && (std::constructible_from<core::Value, Args> && ...))
  static std::string StrFormat(std::int32_t code, Args&&... args) {
    return StrFormatCatchException(code, std::vector<core::Value>{core::Value(std::forward<Args>(args))...});
  }
  // The code's text formatted with `args`; the code's decimal text when formatting fails.
  static std::string StrFormatCatchException(std::int32_t code, const std::vector<core::Value>& args);

  // [SECTION] File formats
  // The entries of a language list text.
  static std::vector<std::string> ParseLangList(std::string_view text);
  // The texts of a language file text, in the order of their records (later ones win in Strs).
  static std::vector<std::pair<std::string, std::string>> ParseLangFile(std::string_view text);

 private:
  // Reads `path` as text from the built-in resources or through the resource manager and calls
  // `done` with it, or with no value when the file does not exist.
  static void LoadText(const std::string& path, bool isLocal, void (*done)(std::optional<std::string>, bool));
  static void OnLangListLoaded(std::optional<std::string> text, bool isLocal);
  static void OnLangFileLoaded(std::optional<std::string> text, bool isLocal);

  static inline std::vector<std::string> _i18NConfig;
  static inline std::string _lang;
  static inline bool _isInited = false;
  static inline bool _isLoad = false;
  // Empties the tables between the engines of one process (engine::ResetStaticState).
  static const bool s_staticReset;
};

}  // namespace I18NFramework
