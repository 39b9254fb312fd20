// LoadTipState: the kinds of tip the dialog shows, each with its buttons and its OK action.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

enum class LoadTipState : std::int32_t {
  ConnectionTimeout = 0,    // OK quits
  InitFail = 1,             // OK quits
  LoginTimeout = 2,         // OK quits
  RsaTimeout = 3,           // OK quits
  DesTimeout = 4,           // OK quits
  NeedMemery = 5,           // OK and cancel quit
  StopServer = 6,           // OK and cancel quit
  SdkVersion = 7,           // OK and cancel quit
  CheckUpdateError = 8,     // OK closes, then "ResetCheckUpdate"
  DownLoadError = 9,        // OK closes, then "ResetStartDownAB"
  DownLoadTip = 10,         // OK closes, then "DownLoadAssetByConfim"; cancel quits
  NeedUpdate = 11,          // OK sends "ToStoreUpdate", the dialog stays
  IPhoneDeviceTooLow = 12,  // OK quits
};

template <>
struct core::EnumTable<LoadTipState> {
  static constexpr std::string_view typeName = "LoadTipState";
  static constexpr std::array<core::EnumEntry<LoadTipState>, 13> entries{{
      {LoadTipState::ConnectionTimeout, "ConnectionTimeout"},
      {LoadTipState::InitFail, "InitFail"},
      {LoadTipState::LoginTimeout, "LoginTimeout"},
      {LoadTipState::RsaTimeout, "RsaTimeout"},
      {LoadTipState::DesTimeout, "DesTimeout"},
      {LoadTipState::NeedMemery, "NeedMemery"},
      {LoadTipState::StopServer, "StopServer"},
      {LoadTipState::SdkVersion, "SdkVersion"},
      {LoadTipState::CheckUpdateError, "CheckUpdateError"},
      {LoadTipState::DownLoadError, "DownLoadError"},
      {LoadTipState::DownLoadTip, "DownLoadTip"},
      {LoadTipState::NeedUpdate, "NeedUpdate"},
      {LoadTipState::IPhoneDeviceTooLow, "IPhoneDeviceTooLow"},
  }};
};
