#include "platform/core/LoaderSymbols.h"

#include <dlfcn.h>

namespace core {

std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "unknown reason";
}

void* FindSymbol(void* library, const char* libraryName, const char* name, std::string& error) {
  dlerror();  // a stale text from an earlier call must not be taken for this one's
  void* address = dlsym(library, name);
  if (!address) error = std::string(libraryName) + " has no " + name + " (" + LoaderError() + ")";
  return address;
}

}  // namespace core
