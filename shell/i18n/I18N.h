// I18NFramework::I18N and the shell's I18N: a translated text with the key it came from.
//
// Small values: `Translated` is what is shown, `Origin` the key that was looked up (the same
// text when the key had no translation). An I18N converts to its Translated text. The shell's
// I18N adds the static lookup Str(). Main thread only (Str reads the language tables).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace I18NFramework {

class I18N {
 public:
  // Both texts given.
  I18N(std::string translated, std::string origin) : Translated(std::move(translated)), Origin(std::move(origin)) {}
  // `origin` stands for both texts.
  explicit I18N(std::string origin) : Translated(origin), Origin(std::move(origin)) {}

  std::string Translated;  // the text shown
  std::string Origin;      // the key it came from

  // The Translated text.
  const std::string& ToString() const { return Translated; }
  operator const std::string&() const { return Translated; }
  bool operator==(const I18N&) const = default;
};

}  // namespace I18NFramework

class I18N : public I18NFramework::I18N {
 public:
  using I18NFramework::I18N::I18N;

  // I18NModule::Str(str): the current language's text for `str` ("Null" when missing).
  static std::string Str(const std::optional<std::string>& str);
};
