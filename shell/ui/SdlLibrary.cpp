#include "shell/ui/SdlLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/core/LoaderSymbols.h"

namespace window {
namespace {

// The libraries by their run-time names (the sonames of the SDL 2 series).
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
constexpr const char* kTtfLibrary = "libSDL2_ttf-2.0.so.0";

// The outcome of opening the libraries once: the functions, or why there are none.
struct Opened {
  SdlFunctions functions;
  std::string error;  // empty when every function was found
};

Opened Open() {
  Opened opened;
  // Never closed: SDL keeps threads and handlers of its own once started.
  void* sdl = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  void* ttf = sdl ? dlopen(kTtfLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!sdl || !ttf) {
    opened.error = "the window's library cannot be loaded: " + core::LoaderError();
    return opened;
  }
  // Each function in turn, up to the first one missing (whose name the error then holds).
  SdlFunctions& f = opened.functions;
#define SHELL_SDL_RESOLVE(name) && core::ResolveSymbol(sdl, kSdlLibrary, #name, f.name, opened.error)
#define SHELL_TTF_RESOLVE(name) && core::ResolveSymbol(ttf, kTtfLibrary, #name, f.name, opened.error)
  [[maybe_unused]] const bool all = true SHELL_SDL_FUNCTIONS(SHELL_SDL_RESOLVE) SHELL_TTF_FUNCTIONS(SHELL_TTF_RESOLVE);
#undef SHELL_SDL_RESOLVE
#undef SHELL_TTF_RESOLVE
  return opened;
}

}  // namespace

const SdlFunctions& Sdl() {
  static const Opened opened = Open();  // once per process; the libraries stay loaded
  if (!opened.error.empty()) throw WindowError(opened.error);
  return opened.functions;
}

}  // namespace window
