// engine::App, engine::Device, engine::DeviceProfile: the application's and the device's facts.
//
// App holds the application version, the running platform's name and the quit request. Device
// holds the device language's name, the device identifier, the model, the operating-system text
// and the network reachability. On a desktop they are read from the system (Device::FromSystem)
// and can then be replaced from a device profile file, so a desktop run can stand in for a
// given phone:
//
//   { "platform": "Android", "language": "ChineseSimplified", "deviceId": "a1b2c3",
//     "model": "Phone 7", "os": "Android OS 13", "reachability": "carrier" }
//
// Every key is optional (absent keeps the value already there); an unknown key, a value that is
// not a text or a reachability other than "none", "carrier" or "local" is a core::Result error
// that names the file and the key.
//
// Main thread only (App's quit observers run on the thread that calls Quit()). Not for the
// device's changing state: Device is a snapshot of facts, not a monitor.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Enum.h"
#include "platform/core/Result.h"

namespace engine {

// How the device reaches the network: not at all, over carrier data, or over a local network.
enum class Reachability : std::int32_t { None = 0, CarrierData = 1, LocalNetwork = 2 };

}  // namespace engine

template <>
struct core::EnumTable<engine::Reachability> {
  static constexpr std::string_view typeName = "Reachability";
  static constexpr std::array<core::EnumEntry<engine::Reachability>, 3> entries{{
      {engine::Reachability::None, "none"},
      {engine::Reachability::CarrierData, "carrier"},
      {engine::Reachability::LocalNetwork, "local"},
  }};
};

namespace engine {

// The facts a device profile file sets; an empty member keeps the fact it would replace.
struct DeviceProfile {
  std::optional<std::string> platform;
  std::optional<std::string> language;
  std::optional<std::string> deviceId;
  std::optional<std::string> model;
  std::optional<std::string> os;
  std::optional<Reachability> reachability;

  // Reads and parses the file at `file`; an error names the file.
  static core::Result<DeviceProfile> Load(const std::filesystem::path& file);
  // Parses a profile's JSON text; `sourceName` names it in errors.
  static core::Result<DeviceProfile> Parse(std::string_view json, std::string_view sourceName);
};

struct Device {
  std::string language = "Unknown";  // the device language's name, such as "English"
  std::string deviceId;              // a stable identifier of this device
  std::string model;                 // the device model text
  std::string os;                    // the operating-system text
  Reachability reachability = Reachability::None;

  // This desktop's facts: the language from the locale (LC_ALL, LC_MESSAGES, then LANG); an
  // identifier derived from the machine id by a keyed hash (the raw machine id is never handed
  // out); the model from the DMI product name, else "Desktop"; the kernel's name, release and
  // machine; LocalNetwork when a network interface other than loopback is up, else None.
  static Device FromSystem();
  // The language name for a locale text such as "zh_TW.UTF-8" ("ChineseTraditional"); "C" and
  // "POSIX" give "English", anything unknown "Unknown".
  static std::string LanguageFromLocale(std::string_view locale);
  // The identifier FromSystem derives from a machine id text: 32 lowercase hexadecimal digits.
  static std::string IdentifierFromMachineId(std::string_view machineId);

  // Replaces the facts the profile sets (its platform belongs to App::ApplyProfile).
  void ApplyProfile(const DeviceProfile& profile);
};

class App {
 public:
  using ObserverId = std::uint64_t;

  std::string version;                     // the application's version text
  std::string platform = PlatformOfBuild();  // "Android", "IPhonePlayer", "LinuxPlayer", ...

  // The running platform's name for this build: "Android", "IPhonePlayer", or the desktop's.
  static std::string PlatformOfBuild();

  // Asks the application to quit: marks the request and calls every quit observer once, in the
  // order they were added. Later calls do nothing.
  void Quit();
  // True once Quit() has been called.
  bool QuitRequested() const { return _quitRequested; }
  // Adds an observer called by the first Quit(); returns the id that removes it. An observer
  // added once the quit was requested is never called.
  ObserverId AddQuitObserver(std::function<void()> observer);
  // Removes an observer (an owner that goes away before the quit removes its own).
  void RemoveQuitObserver(ObserverId id);

  // Replaces the platform name when the profile sets one.
  void ApplyProfile(const DeviceProfile& profile);

 private:
  bool _quitRequested = false;
  bool _notifying = false;
  ObserverId _nextObserverId = 1;
  std::vector<std::pair<ObserverId, std::function<void()>>> _quitObservers;
};

}  // namespace engine
