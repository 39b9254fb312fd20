// window::Sdl(): the SDL2 and SDL2_ttf functions that the window presenter and its text use,
// from libraries opened when a window is first asked for.
//
// The programs are not linked against SDL: mapping and relocating it and the libraries it pulls
// in (X11, Wayland, sound, D-Bus, ...) cost every start milliseconds, although most starts
// (headless, the terminal, a phone's host) open no window. The first call opens both libraries
// with dlopen and resolves exactly the functions listed below with dlsym; a process that has SDL
// loaded already (a test that links it) gets that same copy, so both see one SDL state. The
// headers give the types and constants and, through decltype, each function's exact type.
//
// Threading: the first call may come from any thread (it is guarded); the functions themselves
// follow SDL's rules (the window's, its renderer's and the fonts' calls on the main thread).
// The libraries stay loaded for the process.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include "shell/ui/WindowPresenter.h"

namespace window {

// Each function the window uses, by its library name (SDL_BlitSurface is the macro of
// SDL_UpperBlit, TTF_GetError that of SDL_GetError).
#define SHELL_SDL_FUNCTIONS(X)                                                                                        \
  X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_Quit) X(SDL_GetError) X(SDL_CreateWindow) X(SDL_DestroyWindow)             \
  X(SDL_SetWindowSize) X(SDL_GetWindowID) X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_GetRendererOutputSize)   \
  X(SDL_SetRenderTarget) X(SDL_SetRenderDrawBlendMode) X(SDL_SetRenderDrawColor) X(SDL_RenderFillRect)                 \
  X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RenderReadPixels) X(SDL_CreateTexture) X(SDL_CreateTextureFromSurface) \
  X(SDL_DestroyTexture) X(SDL_UpdateTexture) X(SDL_SetTextureBlendMode) X(SDL_SetTextureScaleMode)                    \
  X(SDL_SetTextureColorMod) X(SDL_SetTextureAlphaMod) X(SDL_CreateRGBSurfaceWithFormat) X(SDL_FreeSurface)            \
  X(SDL_FillRect) X(SDL_MapRGBA) X(SDL_SetSurfaceBlendMode) X(SDL_UpperBlit) X(SDL_PollEvent)
#define SHELL_TTF_FUNCTIONS(X)                                                                                   \
  X(TTF_Init) X(TTF_Quit) X(TTF_OpenFontIndex) X(TTF_CloseFont) X(TTF_SetFontStyle) X(TTF_SetFontHinting)        \
  X(TTF_FontAscent) X(TTF_FontDescent) X(TTF_GlyphIsProvided32) X(TTF_GlyphMetrics32) X(TTF_RenderUTF8_Blended)

// The resolved functions, each member named and typed as the library's function.
struct SdlFunctions {
#define SHELL_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  SHELL_SDL_FUNCTIONS(SHELL_SDL_MEMBER)
  SHELL_TTF_FUNCTIONS(SHELL_SDL_MEMBER)
#undef SHELL_SDL_MEMBER
};

// The functions, the libraries opened on the first call. Throws WindowError naming the library
// or function that is missing (no window can be opened then, as without a display).
const SdlFunctions& Sdl();

}  // namespace window
