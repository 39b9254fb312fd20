// Tips and load states: how every part of the shell asks for the tip dialog and moves the
// loading screen.
//
// A tip request is the event "OnOpenGameDualTipUI" with the payload ["Tips", message,
// LoadTipState]; the launch turns it into the tip dialog. A stage of the loading screen is the
// event "OnLoadStateChange" with a LoadState. Building these payloads in one place keeps their
// shape the same for every sender, and ReadTipRequest is the one reader of that shape.
//
// Main thread only, like the bus.
#pragma once

#include <string>

#include "platform/core/Value.h"
#include "shell/common/LoadState.h"
#include "shell/common/LoadTipState.h"

// The title every tip request carries.
inline constexpr std::string_view kTipTitle = "Tips";

// A tip request's payload: ["Tips", message, state].
core::Value TipPayload(std::string message, LoadTipState state);
// Dispatches "OnOpenGameDualTipUI" with TipPayload(message, state).
void ShowTip(std::string message, LoadTipState state);
// Dispatches "OnLoadStateChange" with `state`.
void DispatchLoadState(LoadState state);

// A tip request as read from its payload.
struct TipRequest {
  std::string title;
  std::string message;
  LoadTipState state{};
};

// Reads [title, message, LoadTipState]. A payload of another shape, or whose third element is not
// a LoadTipState value, throws std::invalid_argument naming what is wrong.
TipRequest ReadTipRequest(const core::Value& payload);
