// engine::Prefs: the persisted key-value preference store (text, 32-bit integer, 32-bit float).
//
// Values live in memory; Save() writes them all to one JSON file and makes that file durable
// before it returns: the text goes to a temporary file beside it, is flushed to disk, renamed
// over the old file, and the folder is flushed too. A crash (or a kill) before Save() loses only
// the unsaved writes; at every moment the file on disk holds exactly the last saved values.
//
// File format (readable, one entry per key, sorted by key; each entry names its type):
//
//   {
//     "format": 1,
//     "values": {
//       "Lang": {"text":"en"},
//       "LoginCount": {"int":3},
//       "Volume": {"float":0.5}
//     }
//   }
//
// A float that is not finite is written as the text "NaN", "Infinity" or "-Infinity".
// A file that cannot be read or does not have this shape is reported in one error log line
// naming the file, moved aside (prefs.json.corrupt, or .corrupt.1, .corrupt.2, ... when that
// name is taken) and the store starts empty: it is never silently overwritten.
//
// Main thread only; no locks. Not for secrets: the file is plain text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// Save() could not make the values durable; the file on disk is unchanged.
class PrefsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Prefs {
 public:
  // Loads `file` when it exists (see the header comment for an unreadable one).
  explicit Prefs(std::filesystem::path file);
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;
  Prefs(Prefs&&) = default;
  Prefs& operator=(Prefs&&) = default;

  // The text under `key`, or `fallback` when the key is absent or holds another type.
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  // The integer under `key`, or `fallback` when the key is absent or holds another type.
  std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const;
  // The float under `key`, or `fallback` when the key is absent or holds another type.
  float GetFloat(std::string_view key, float fallback = 0) const;
  // True when `key` holds a value of any type.
  bool HasKey(std::string_view key) const;
  // Every key, in sorted order.
  std::vector<std::string> Keys() const;

  // Stores a value under `key` (in memory; replacing a value of any type). A key or text that
  // is not valid UTF-8 cannot be written to the file: it throws std::invalid_argument and
  // changes nothing.
  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, std::int32_t value);
  void SetFloat(std::string_view key, float value);
  // Removes `key` (in memory); a missing key is fine.
  void DeleteKey(std::string_view key);
  // Removes every key (in memory).
  void DeleteAll();

  // Writes every value to the file and makes it durable before returning. Creates the file's
  // folder when it is missing. Does nothing when the file holds these values already (loaded or
  // saved, and no value changed since: storing a value a key already has is no change). Throws PrefsError (naming the file and the cause) when it
  // cannot; the old file is then left as it was.
  void Save();

  // The file this store loads from and saves to.
  const std::filesystem::path& File() const { return _file; }

 private:
  using Entry = std::variant<std::string, std::int32_t, float>;

  void Load();
  void KeepAside(std::string_view reason);
  void Put(std::string_view key, Entry value);

  std::filesystem::path _file;
  std::map<std::string, Entry, std::less<>> _values;
  bool _saved = false;  // the file holds exactly _values
};

}  // namespace engine
