/*
 * Gathers facts about the running device and application, and lets a JSON profile override them.
 * Device::FromSystem fills a Device from the locale variables, small system files, uname and the
 * interface list; a source that fails leaves a default or gives way to the next.
 * DeviceProfile::Load reads a file and hands its text to Parse, which gives either a whole profile
 * or an error. The two ApplyProfile methods copy what the profile sets, so they must run after the
 * facts are read. App also keeps the quit request and the observers it notifies.
 */
#include "platform/engine/AppInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// [SECTION] System facts
// ---------------------------------------------------------------------------------------------

std::string Trim(std::string text) {
  // isspace is undefined for negative values other than EOF, so the lambda takes an unsigned char;
  // bytes above 127 are negative where char is signed.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // base() of the reverse iterator points just past the last non-space character, so " ab \n" ends
  // as "ab". Text of only spaces is already empty here, and nothing more is erased.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

// The first line of a small system file, trimmed; empty when it cannot be read.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Both views point at string literals, which outlive every lookup. Chinese has no row because its
// name depends on script or region; LanguageFromLocale settles it before searching the table.
struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// ISO 639-1 codes (and the old codes some systems still use) to the engine's language names.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"}, {"ar", "Arabic"},     {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"ca", "Catalan"},   {"cs", "Czech"},      {"da", "Danish"},     {"de", "German"},
    {"el", "Greek"},     {"en", "English"},    {"es", "Spanish"},    {"et", "Estonian"},
    {"eu", "Basque"},    {"fi", "Finnish"},    {"fo", "Faroese"},    {"fr", "French"},
    {"he", "Hebrew"},    {"iw", "Hebrew"},     {"hi", "Hindi"},      {"hu", "Hungarian"},
    {"id", "Indonesian"}, {"in", "Indonesian"}, {"is", "Icelandic"}, {"it", "Italian"},
    {"ja", "Japanese"},  {"ko", "Korean"},     {"lt", "Lithuanian"}, {"lv", "Latvian"},
    {"ms", "Malay"},     {"nb", "Norwegian"},  {"nn", "Norwegian"},  {"no", "Norwegian"},
    {"nl", "Dutch"},     {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},
    {"ru", "Russian"},   {"sk", "Slovak"},     {"sl", "Slovenian"},  {"sr", "Serbian"},
    {"hr", "Croatian"},  {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},
    {"uk", "Ukrainian"}, {"vi", "Vietnamese"},
};

// LocalNetwork when an interface other than loopback is up and running with an IP address.
Reachability SystemReachability() {
  // This function never gives CarrierData; a profile can set it.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Reachability::None;
  Reachability result = Reachability::None;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs can list an interface several times, and an entry may have no address at all, so
    // the family must not be read before this test.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    const unsigned flags = entry->ifa_flags;
    if ((family == AF_INET || family == AF_INET6) && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
        !(flags & IFF_LOOPBACK))
      result = Reachability::LocalNetwork;
  }
  ::freeifaddrs(list);
  return result;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Device profile files
// ---------------------------------------------------------------------------------------------

core::Error ProfileError(std::string_view source, std::string_view what) {
  return core::Error("device profile " + std::string(source) + ": " + std::string(what));
}

using TextMember = std::optional<std::string> DeviceProfile::*;

// The profile's text member that `key` names, or nullptr (reachability is not a plain text).
TextMember TextMemberOf(const std::string& key) {
  // A pointer to member lets Parse store all five texts through one assignment. The nullptr result
  // also covers unknown keys, which Parse tells apart from reachability.
  if (key == "platform") return &DeviceProfile::platform;
  if (key == "language") return &DeviceProfile::language;
  if (key == "deviceId") return &DeviceProfile::deviceId;
  if (key == "model") return &DeviceProfile::model;
  if (key == "os") return &DeviceProfile::os;
  return nullptr;
}

}  // namespace

// Fills a local profile and returns it only when every key has passed, so a caller never gets half
// of one. nlohmann's default object keeps its keys sorted, so with several bad keys the error
// names the first in that order.
core::Result<DeviceProfile> DeviceProfile::Parse(std::string_view text, std::string_view sourceName) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    return ProfileError(sourceName, std::string("not valid JSON (") + error.what() + ")");
  } catch (const json::out_of_range&) {
    return ProfileError(sourceName, "not valid JSON (a number out of range)");
  }
  if (!document.is_object()) return ProfileError(sourceName, "not a JSON object");
  DeviceProfile profile;
  for (const auto& [key, value] : document.items()) {
    const TextMember member = TextMemberOf(key);
    if (!member && key != "reachability") return ProfileError(sourceName, "unknown key \"" + key + "\"");
    if (!value.is_string()) return ProfileError(sourceName, "key \"" + key + "\" must be a text");
    const auto& name = value.get_ref<const std::string&>();
    if (member) {
      profile.*member = name;
      continue;
    }
    // Names are compared exactly, so "Local" matches no entry, leaves the optional empty and
    // becomes the error below.
    for (const auto& entry : core::EnumTable<Reachability>::entries)
      if (entry.name == name) profile.reachability = entry.value;
    if (!profile.reachability)
      return ProfileError(sourceName, "key \"reachability\" is \"" + name +
                                          "\", not one of \"none\", \"carrier\" or \"local\"");
  }
  return profile;
}

core::Result<DeviceProfile> DeviceProfile::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return ProfileError(file.string(), std::string("cannot be opened: ") + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return ProfileError(file.string(), "cannot be read");
  return Parse(text.str(), file.string());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Device
// ---------------------------------------------------------------------------------------------

std::string Device::LanguageFromLocale(std::string_view locale) {
  // language[_TERRITORY][.codeset][@modifier], or the tag form language[-Script][-REGION].
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return "English";
  const std::string code = Lower(locale.substr(0, locale.find_first_of("_-")));
  if (code == "zh") {
    // The script decides when it is given; else the region: Taiwan, Hong Kong and Macau write
    // traditional characters.
    bool traditional = false;
    // Skips the two letters of "zh", so rest is empty or starts with a separator. Each pass drops
    // that separator and then one part: "zh_TW" leaves "_TW", gives "tw" and ends with rest empty.
    std::string_view rest = locale.substr(std::min(locale.size(), std::size_t{2}));
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const std::string part = Lower(rest.substr(0, rest.find_first_of("_-")));
      rest.remove_prefix(std::min(rest.size(), part.size()));
      // A script returns at once while a region only sets the flag, so "zh-Hans-HK" is simplified
      // despite its region.
      if (part == "hans") return "ChineseSimplified";
      if (part == "hant") return "ChineseTraditional";
      if (part == "tw" || part == "hk" || part == "mo") traditional = true;
    }
    return traditional ? "ChineseTraditional" : "ChineseSimplified";
  }
  for (const auto& entry : kLanguages)
    if (entry.code == code) return std::string(entry.name);
  return "Unknown";
}

std::string Device::IdentifierFromMachineId(std::string_view machineId) {
  // The machine id must not leave the machine as it is; a keyed hash under this engine's own
  // label gives an identifier that is just as stable and says nothing about the machine id.
  static constexpr std::string_view kLabel = "engine device identifier 1";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The label is the key and the machine id the message. Changing the label would give every
  // device a new identifier.
  HMAC(EVP_sha256(), kLabel.data(), static_cast<int>(kLabel.size()),
       reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Keeps the first 16 of SHA-256's 32 bytes, two digits each, high half first: 0xa7 becomes "a7".
  // The test on length keeps the loop off bytes that HMAC did not write.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0xf];
  }
  return id;
}

Device Device::FromSystem() {
  Device device;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set and not empty decides, even when its language comes out as
    // "Unknown"; later ones are not tried.
    if (value != nullptr && *value != '\0') {
      device.language = LanguageFromLocale(value);
      break;
    }
  }
  std::string machineId = FirstLine("/etc/machine-id");
  if (machineId.empty()) machineId = FirstLine("/var/lib/dbus/machine-id");
  if (machineId.empty()) {
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even if the
    // name was cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) machineId = host;
  }
  device.deviceId = IdentifierFromMachineId(machineId);
  device.model = FirstLine("/sys/class/dmi/id/product_name");
  if (device.model.empty()) device.model = "Desktop";
  utsname names{};
  if (::uname(&names) == 0)
    device.os = std::string(names.sysname) + " " + names.release + " " + names.machine;
  device.reachability = SystemReachability();
  return device;
}

void Device::ApplyProfile(const DeviceProfile& profile) {
  // The tests ask whether the profile has the member, not whether it holds text: an empty string
  // in the file still replaces the fact.
  if (profile.language) language = *profile.language;
  if (profile.deviceId) deviceId = *profile.deviceId;
  if (profile.model) model = *profile.model;
  if (profile.os) os = *profile.os;
  if (profile.reachability) reachability = *profile.reachability;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] App
// ---------------------------------------------------------------------------------------------

std::string App::PlatformOfBuild() {
#if defined(__ANDROID__)
  // Tested before __linux__, which Android toolchains define too; the other order would name an
  // Android build LinuxPlayer.
  return "Android";
#elif defined(__APPLE__) && defined(__ENVIRONMENT_IPHONE_OS_VERSION_MIN_REQUIRED__)
  return "IPhonePlayer";
#elif defined(__linux__)
  return "LinuxPlayer";
#else
  return "DesktopPlayer";
#endif
}

void App::Quit() {
  if (_quitRequested) return;
  // Set before the observers run, so a nested Quit() returns at once and AddQuitObserver stores
  // nothing; the vector therefore cannot grow during the pass.
  _quitRequested = true;
  _notifying = true;
  // Observers added during the pass are not called; one removed during it is skipped.
  const std::size_t count = _quitObservers.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto observer = _quitObservers[i].second;  // a copy: the observer may remove itself
    if (observer) observer();
  }
  _notifying = false;
  _quitObservers.clear();
}

App::ObserverId App::AddQuitObserver(std::function<void()> observer) {
  const ObserverId id = _nextObserverId++;
  if (!_quitRequested && observer) _quitObservers.emplace_back(id, std::move(observer));
  return id;
}

void App::RemoveQuitObserver(ObserverId id) {
  // Empties the callable first and erases entries only outside a pass: erasing while Quit() walks
  // the list by index would shift later observers and skip one. Entries emptied during a pass go
  // when Quit() clears the list.
  for (auto& [observerId, observer] : _quitObservers)
    if (observerId == id) observer = nullptr;
  if (!_notifying)
    std::erase_if(_quitObservers, [](const auto& entry) { return !entry.second; });
}

void App::ApplyProfile(const DeviceProfile& profile) {
  if (profile.platform) platform = *profile.platform;
}

}  // namespace engine
