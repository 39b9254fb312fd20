/*
 * Creating the component makes the shared string table load the language in `_langName`, which
 * registration exposes as a field.
 */
#include "shell/i18n/I18NExtensions.h"

#include "platform/engine/TypeRegistry.h"

void I18NHelper::OnCreate() { I18NFramework::I18NModule::InitModuleLang(_langName, true); }

std::string I18NHelper::GetTextByLangId(const std::string& /*langId*/) { return {}; }

void RegisterI18NTypes(engine::TypeRegistry& types) {
  types.Register<I18NHelper>("I18NHelper").Field("_langName", &I18NHelper::_langName);
}
