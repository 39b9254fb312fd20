// java::SdkProfile: what a stand-in platform SDK answers, and its file.
//
// A profile holds the answers of a platform SDK's Java class: its service addresses, the device's
// total and available memory, the system's API level, the Wi-Fi name, a device identifier, and
// how many frames pass before it answers a callback request. The simulated bridge
// (SimulatedBridge.h) plays a profile in C++; our own Java class of the SDK plays one in a real
// JVM, given as system properties (ToJvmProperties). A desktop run can thus stand in for a phone.
//
// The file is one JSON object with the keys below; every key is optional, a key that is absent
// keeps its default, null counts as absent, and an unknown key or a value of the wrong type is an
// error that names the key. Pure data and functions: any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace java {

struct SdkProfile {
  // Answer of "GetConfigurationUrl"; absent: the host's current value.
  std::optional<std::string> configurationUrl;
  // Answer of "GetReqConfigurationUrl"; absent: the host's current value.
  std::optional<std::string> reqConfigurationUrl;
  // Answer of "GetLogUrl"; absent: the host's current value.
  std::optional<std::string> logUrl;
  // Total memory, reported by the code-7 answer; in the unit the server's limit uses (8 GiB in
  // bytes by default, which passes any limit of 6 GB in bytes, MB or GB).
  std::int64_t totalMemory = 8LL * 1024 * 1024 * 1024;
  // Answer of "GetAvaMemory" (4 GiB in bytes by default).
  float availableMemory = 4.0f * 1024 * 1024 * 1024;
  // Android API level, reported by the code-7 answer.
  std::int32_t sdkLevel = 33;
  // Wi-Fi network name, reported by the code-8 answer.
  std::string wifiName = "SimulatedWiFi";
  // Answer of "GetUUID"; absent: the host's device identifier.
  std::optional<std::string> uuid;
  // Frames between a callback request and its answer; 0 and 1 both answer in the next frame.
  std::int32_t answerAfterFrames = 2;
};

// Reads a profile from JSON text; an error says which key is wrong.
core::Result<SdkProfile> ParseSdkProfile(std::string_view json);
// Reads a profile from a file; an error names the file.
core::Result<SdkProfile> ReadSdkProfile(const std::filesystem::path& path);

// Where a stand-in SDK sends its callback answers: the named scene object and its method.
struct CallbackTarget {
  std::string objectName;
  std::string method;
};

// The JVM options ("-Dsdk.<key>=<value>") that give our Java SDK class this profile and its
// callback target. Values are percent-encoded UTF-8, so any text survives the JVM's option
// decoding; absent texts are left out (the Java class then answers "").
std::vector<std::string> ToJvmProperties(const SdkProfile& profile, const CallbackTarget& target);

}  // namespace java
