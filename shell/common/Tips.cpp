/*
 * Builds and sends the events behind the tip dialog and loading screen, and unpacks a tip request
 * by the positions TipPayload gave it: title, message, state.
 */
#include "shell/common/Tips.h"

#include <stdexcept>

#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"

core::Value TipPayload(std::string message, LoadTipState state) {
  return core::Value::ListOf(std::string(kTipTitle), std::move(message), state);
}

void ShowTip(std::string message, LoadTipState state) {
  EventMgr::Event().dispatchEvent(EventMId::OnOpenGameDualTipUI, TipPayload(std::move(message), state));
}

void DispatchLoadState(LoadState state) {
  EventMgr::Event().dispatchEvent(EventMId::OnLoadStateChange, core::Value(state));
}

TipRequest ReadTipRequest(const core::Value& payload) {
  const core::Value::List* items = payload.AsList();
  // A longer list passes, and anything after its third element is ignored.
  if (!items || items->size() < 3) throw std::invalid_argument("a tip request is [title, message, LoadTipState]");
  const auto state = (*items)[2].AsEnum<LoadTipState>();
  // Both tests must pass: a value AsEnum accepts is still refused if its kind is not Enum.
  if (!state || (*items)[2].kind() != core::Value::Kind::Enum)
    throw std::invalid_argument("a tip request's third element must be a LoadTipState value");
  return {(*items)[0].ToString(), (*items)[1].ToString(), *state};
}
