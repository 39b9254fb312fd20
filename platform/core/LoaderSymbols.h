// The dynamic loader's errors and symbols, for the layers that open a library at run time
// (the window's library, the JVM, the web's transfer library, game-logic modules).
//
// Thread rule: dlerror() keeps its text per thread, so LoaderError() must run on the thread of
// the failed call, before that thread calls the loader again.
#pragma once

#include <string>

namespace core {

// The loader's text for the last failed dlopen/dlsym of this thread ("unknown reason" when it
// has none).
std::string LoaderError();

// The address of `name` in `library` as a `Function`; nullptr when there is none, with `error`
// set to "<libraryName> has no <name> (<loader's reason>)".
void* FindSymbol(void* library, const char* libraryName, const char* name, std::string& error);

template <class Function>
bool ResolveSymbol(void* library, const char* libraryName, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(FindSymbol(library, libraryName, name, error));
  return function != nullptr;
}

}  // namespace core
