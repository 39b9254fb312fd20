// LoadState: the loading screen's stage numbers, the payload of "OnLoadStateChange".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

enum class LoadState : std::int32_t {
  None = 0,                    // no stage / idle
  DownConfigStart = 1,         // fetching the configuration has started
  ConfigError = 2,             // a configuration or login request failed
  DownLoadConfig = 3,          // configuration received
  MemeryAndSdkVersion = 4,     // device check in progress
  NotMemeryAndSdkVersion = 5,  // device below the limits
  StopServer = 6,              // servers stopped for maintenance
  DownLoadABStart = 7,         // content download running
  DownLoadABFinish = 8,        // content download finished
  NotNeedDownLoadAB = 9,       // content already current
  EnterGame = 10,              // entering the main scene
};

template <>
struct core::EnumTable<LoadState> {
  static constexpr std::string_view typeName = "LoadState";
  static constexpr std::array<core::EnumEntry<LoadState>, 11> entries{{
      {LoadState::None, "None"},
      {LoadState::DownConfigStart, "DownConfigStart"},
      {LoadState::ConfigError, "ConfigError"},
      {LoadState::DownLoadConfig, "DownLoadConfig"},
      {LoadState::MemeryAndSdkVersion, "MemeryAndSdkVersion"},
      {LoadState::NotMemeryAndSdkVersion, "NotMemeryAndSdkVersion"},
      {LoadState::StopServer, "StopServer"},
      {LoadState::DownLoadABStart, "DownLoadABStart"},
      {LoadState::DownLoadABFinish, "DownLoadABFinish"},
      {LoadState::NotNeedDownLoadAB, "NotNeedDownLoadAB"},
      {LoadState::EnterGame, "EnterGame"},
  }};
};
