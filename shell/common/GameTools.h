// GameTools: the launcher's small static utilities, and PlayerPrefTools, write-through
// preference operations.
//
// GameTools compares dotted version texts (the launch decides on application and content updates
// with it), gives the current time in Unix milliseconds, quits the application, and holds the
// ciphers of the message encryption and of the content bundles. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class GameTools {
 public:
  // True when `local` must be updated to `target`: the texts are split at "." (empty and blank
  // pieces dropped, pieces trimmed), the shorter list is padded with zeros (1.0 equals 1.0.0),
  // and the first piece that differs decides (an installed 2.0 is not older than a required
  // 1.5). An empty `target` is no requirement: false. A piece of either text that is not a
  // 32-bit decimal integer throws std::invalid_argument (a number-format error), no result.
  static bool CheckVersion(std::string_view local, std::string_view target);
  // An installed version text split into its numeric part and what follows it: "1.0.0-rc1" is
  // 1.0.0 and "-rc1", "1.2 (45)" is 1.2 and "(45)". The numeric part is the longest start made of
  // digits, dots and blanks (trimmed); the suffix is the rest (trimmed), empty for a plain version.
  struct VersionParts {
    std::string_view number;
    std::string_view suffix;
  };
  static VersionParts SplitVersionSuffix(std::string_view text);
  // True when CheckVersion can read `text`: every piece is a 32-bit decimal integer.
  static bool IsVersion(std::string_view text);
  // Milliseconds since 1970-01-01 00:00:00 UTC from the engine clock, rounded to the nearest
  // whole millisecond (a value exactly halfway goes to the even neighbour).
  static std::int64_t GetCurTime();
  // Quits the application through the engine.
  static void ExitGame();

  // The bundle cipher's key and IV texts (deployment settings).
  static const std::string& key();
  static const std::string& iv();

  // AES-CBC with PKCS #7 of the UTF-8 text under the key and IV texts, as standard Base64.
  static std::string AesEncryptor_Base64(const std::string& EncryptStr, const std::string& Key, const std::string& Iv);
  // The bundle cipher: DES-CBC with PKCS #7 under key() and iv(); errors throw.
  static std::vector<std::uint8_t> AssetBundleEncrypt(std::span<const std::uint8_t> context);
  static std::vector<std::uint8_t> AssetBundleDecrypt(std::span<const std::uint8_t> context);

  // On Android asks the platform SDK for total memory and system level (TalvoMSDK.GetTotalMemery,
  // answered by callback code 7); on any other platform does nothing. An instance operation.
  void CheckTotalMemery() const;
};

class PlayerPrefTools {
 public:
  // Each stores (or removes) the value and then flushes the store to disk before returning. A
  // flush that fails is logged at error level and leaves the previous file intact.
  static void SetInt(std::string_view key, std::int32_t value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  static void DeleteKey(std::string_view key);
};
