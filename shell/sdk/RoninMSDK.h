// RoninMSDK: the game's contract addresses and wallet query URL, and the platform SDK's calls
// through a handle of this class's own.
//
// SlgContrackAddress maps short names ("BEX", "ZUL", "oracle", "zulCounter", "bexCounter", "Hero",
// "Land", "MysteryBox", "MysteryBoxWrap"; case-sensitive) to contract addresses, in that insertion
// order. A configuration with a wallet record replaces the whole table (ApplyWalletInfo); the
// published table is never changed in place, so whoever holds the pointer to an earlier table
// keeps reading that table's values. Neither the addresses nor the query URL are checked: an
// empty or odd value passes through to the game code as the configuration gave it.
//
// The SDK calls follow TalvoMSDK's guard (PlatformObject.h): `init` runs while `jo` is empty, and
// without a platform object each call takes its fallback. Answers to GetTotalMemery and
// GetWifiName arrive as callback messages to TalvoSDKManager, whichever bridge class asked.
// Java errors reach the caller.
//
// Main thread only. Not for the wallet's requests: those are the wallet client's
// (platform/wallet/Wallet.h), which the game code uses with these addresses.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/java/Bridge.h"
#include "platform/json/OrderedMap.h"

struct WalletInfo;

class RoninMSDK {
 public:
  // Contract addresses by short name, in insertion order.
  using ContractTable = json::OrderedMap<std::string>;

  // The published table; empty until a configuration with a wallet record arrives.
  static inline std::shared_ptr<const ContractTable> SlgContrackAddress = std::make_shared<const ContractTable>();
  // The wallet query URL from the configuration; only stored here.
  static inline std::string FindUrlBefore;
  // The SDK's Java class, the same one TalvoMSDK uses.
  static inline std::string JAVA_CLASS = "com.quorin.sdk.MyPlatform";
  // This class's own platform object; empty until `init` obtains one, then kept for the process.
  static inline java::Object jo;

  // From a configuration's wallet record: builds a new table of the nine keys (an absent field
  // gives an empty value) and publishes it, and sets FindUrlBefore, GameConfig.RoninConnectUrl and
  // GameConfig.RoninConnectPort. Without a record (nullopt) all four keep their values.
  static void ApplyWalletInfo(const std::optional<WalletInfo>& walletInfo);

  // Asks the Java class for its platform object ("getInstance") and stores it, possibly empty.
  static void init();
  // Asks for total memory and system level (answered by callback code 7); nothing without one.
  static void GetTotalMemery();
  // The available memory as the SDK reports it; 0 without a platform object.
  static float GetAvaMemory();
  // The configuration address; GameConfig.url without a platform object.
  static std::string GetConfigurationUrl();
  // The analytics address; GameConfig.logServer without a platform object.
  static std::string GetLogUrl();
  // Asks for the Wi-Fi name (answered by callback code 8); nothing without a platform object.
  static void GetWifiName();
  // Sends the user to the application's store page; nothing without a platform object.
  static void GoStore();
  // The SDK's device identifier; the engine's device identifier without a platform object.
  static std::string GetUUID();
};
