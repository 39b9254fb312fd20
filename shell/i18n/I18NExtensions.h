// I18NExtensions, I18NConfig and I18NHelper: the small helpers around the string table.
//
// I18NExtensions are lookups written as operations on a text; I18NConfig is a data asset with a
// list of language codes (the shell does not read it); I18NHelper is a scene component that
// loads the built-in tables of its language when it is created. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "shell/i18n/I18NModule.h"

namespace engine {
class TypeRegistry;
}

class I18NExtensions {
 public:
  // I18NModule::Str(str).
  static std::string ToI18N(const std::optional<std::string>& str) { return I18NFramework::I18NModule::Str(str); }
  // An I18N whose two texts are `value`, or `defaultValue` when `value` is empty (`tableRow`
  // has no effect).
  template <class Row>
  static I18NFramework::I18N Get_I18N(const Row& /*tableRow*/, const std::string& value, const std::string& defaultValue) {
    return I18NFramework::I18N(value.empty() ? defaultValue : value);
  }
};

struct I18NConfig {
  std::vector<std::string> I18N;  // language codes
};

class I18NHelper : public engine::Component {
 public:
  std::string _langName = "en";

  // InitModuleLang(_langName, true).
  void OnCreate() override;
  // Always the empty text.
  static std::string GetTextByLangId(const std::string& langId);
};

// Registers I18NHelper with its scene field.
void RegisterI18NTypes(engine::TypeRegistry& types);
