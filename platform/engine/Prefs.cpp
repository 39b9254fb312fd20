/*
 * Keeps a typed key-value map in memory and mirrors it to one JSON file. Loading checks the whole
 * document before any value enters the map, so the store holds either a complete file or nothing.
 * Setters and deletions change only the map and clear _saved when something really changed. Saving
 * rebuilds the full text from the map, writes it beside the old file, renames it into place and
 * flushes the folder; _saved is set only after the last of these steps, so a save that throws is
 * tried again in full by the next call.
 */
#include "platform/engine/Prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/core/DurableFile.h"
#include "platform/core/Try.h"
#include "platform/engine/Log.h"

namespace engine {
namespace {

using core::SyncFolder;
using core::WriteAndSync;

namespace fs = std::filesystem;
using nlohmann::json;

// Save() writes this number and ReadValues() demands it; the error text there spells out 1 and
// must change with it.
constexpr int kFormat = 1;

// ---------------------------------------------------------------------------------------------
// [SECTION] Entries as JSON
// ---------------------------------------------------------------------------------------------

// The shortest decimal that reads back as exactly `value` through a double, so the file shows
// 0.1 rather than 0.10000000149011612 without losing a bit.
double FloatForFile(float value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double shortest = 0;
  const auto read = std::from_chars(buffer, written.ptr, shortest);
  // For 0.1f the buffer holds "0.1", which reads as the double 0.1 and narrows back to the same
  // float. If that check fails, the plain widened value is used, which is longer in the file but
  // exact.
  if (written.ec == std::errc{} && read.ec == std::errc{} && static_cast<float>(shortest) == value)
    return shortest;
  return static_cast<double>(value);
}

json EntryToJson(const std::variant<std::string, std::int32_t, float>& entry) {
  if (const auto* text = std::get_if<std::string>(&entry)) return {{"text", *text}};
  if (const auto* number = std::get_if<std::int32_t>(&entry)) return {{"int", *number}};
  const float value = std::get<float>(entry);
  // JSON has no literal for these values and the library would write null, which EntryFromJson
  // refuses, so they travel as strings.
  if (std::isnan(value)) return {{"float", "NaN"}};
  if (std::isinf(value)) return {{"float", value > 0 ? "Infinity" : "-Infinity"}};
  return {{"float", FloatForFile(value)}};
}

using Entry = std::variant<std::string, std::int32_t, float>;
using Values = std::map<std::string, Entry, std::less<>>;

// Reads one entry; a shape it does not know is an error naming the key.
core::Result<Entry> EntryFromJson(const std::string& key, const json& entry) {
  const auto bad = [&](std::string_view what) {
    return core::Error("entry \"" + key + "\" " + std::string(what));
  };
  // Exactly one member is required because its key is the type; with two, the value would be
  // ambiguous.
  if (!entry.is_object() || entry.size() != 1)
    return bad("is not an object with one of \"text\", \"int\" or \"float\"");
  const auto only = entry.begin();
  const std::string& type = only.key();
  const json& value = only.value();
  if (type == "text") {
    if (!value.is_string()) return bad("has a \"text\" that is not a string");
    return Entry(value.get<std::string>());
  }
  if (type == "int") {
    if (value.is_number_integer()) {
      // The parser stores non-negative integers as unsigned and negative ones as signed, so each
      // is compared in its own 64-bit type before narrowing. 2147483647 is accepted and 2147483648
      // refused; a bare cast would turn 4294967295 into -1.
      if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          return Entry(static_cast<std::int32_t>(number));
      } else {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max())
          return Entry(static_cast<std::int32_t>(number));
      }
    }
    return bad("has an \"int\" that is not a 32-bit integer");
  }
  if (type == "float") {
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      if (text == "NaN") return Entry(std::numeric_limits<float>::quiet_NaN());
      if (text == "Infinity") return Entry(std::numeric_limits<float>::infinity());
      if (text == "-Infinity") return Entry(-std::numeric_limits<float>::infinity());
    } else if (value.is_number()) {
      const double number = value.get<double>();
      // Below the midpoint between the largest float and 2^128 it rounds to a finite float.
      constexpr double kRoundsFinite = 0x1.ffffffp+127;
      // The comparison is strict because the midpoint itself is a tie that rounds up to infinity.
      if (std::isfinite(number) && std::fabs(number) < kRoundsFinite)
        return Entry(static_cast<float>(number));
    }
    return bad("has a \"float\" that is not a 32-bit float");
  }
  return bad("has the unknown type \"" + type + "\"");
}

// The JSON document of a file's text; the parser's own message when it is not JSON.
core::Result<json> ParseDocument(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& error) {
    return core::Error(error.what());
  }
}

// The values of a preference file's text (the format in Prefs.h).
core::Result<Values> ReadValues(const std::string& text) {
  const json document = SHELL_TRY(ParseDocument(text));
  if (!document.is_object()) return core::Error("is not a JSON object");
  // Save() writes only these two members, so an unknown one would be lost at the next save;
  // refusing the file keeps it.
  for (const auto& [name, value] : document.items())
    if (name != "format" && name != "values") return core::Error("has the unknown key \"" + name + "\"");
  // contains() comes first because operator[] on a const document must not be given a missing key.
  if (!document.contains("format") || document["format"] != kFormat) return core::Error("does not have \"format\": 1");
  if (!document.contains("values") || !document["values"].is_object()) return core::Error("has no \"values\" object");
  // Entries gather in a local map, so one bad entry discards the whole file's values rather than
  // leaving half of them loaded.
  Values values;
  for (const auto& [key, entry] : document["values"].items()) values.emplace(key, SHELL_TRY(EntryFromJson(key, entry)));
  return values;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Durable file writing
// ---------------------------------------------------------------------------------------------

[[noreturn]] void Fail(const fs::path& file, std::string_view what, int error) {
  throw PrefsError("prefs " + file.string() + ": " + std::string(what) + ": " +
                   std::strerror(error));
}

// Creates `folder` and the missing folders above it, each flushed into its parent.
void MakeFolder(const fs::path& file, const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Walks up to the first existing folder. With only /a present, /a/b/c gives the list /a/b/c,
  // /a/b, which the loop below creates in reverse, parents first. A relative path ends at the
  // empty path, and the root, being its own parent, ends at the break.
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is fine: the folder may have appeared since the check above.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      Fail(file, "cannot create folder " + it->string(), errno);
    // A new folder survives a crash only once its parent's entry for it is on disk, so each level
    // is flushed before the next is made.
    if (const int error = SyncFolder(it->parent_path()); error != 0)
      Fail(file, "cannot flush folder " + it->parent_path().string(), error);
  }
}

// Tries the same serializer that Save() uses, so what passes here cannot make Save() fail on its
// encoding.
bool IsUtf8(std::string_view text) {
  try {
    (void)json(std::string(text)).dump();  // the writer refuses text that is not UTF-8
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Prefs
// ---------------------------------------------------------------------------------------------

Prefs::Prefs(std::filesystem::path file) : _file(std::move(file)) { Load(); }

void Prefs::Load() {
  std::error_code ec;
  const auto status = fs::status(_file, ec);
  // A missing file may set ec as well, so this test must precede the error test; otherwise a first
  // run could log an error. _saved stays false, so the first Save() creates the file even with no
  // values.
  if (status.type() == fs::file_type::not_found) return;
  if (ec) {
    Log::Error("prefs " + _file.string() + ": cannot be examined (" + ec.message() +
               "); starting empty");
    return;
  }
  // Checked before opening, since opening a FIFO, for example, could block until a writer appears.
  if (status.type() != fs::file_type::regular) {
    KeepAside("is not a regular file");
    return;
  }
  std::ifstream in(_file, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // This catches a file that cannot be opened. An empty file sets the fail bit on buffer, not on
  // in; its empty text then goes on to ReadValues() and is refused as not being JSON.
  if (!in) {
    KeepAside("cannot be read");
    return;
  }
  auto values = ReadValues(buffer.str());
  if (!values) return KeepAside(values.error());
  _values = std::move(values).value();
  _saved = true;
}

void Prefs::KeepAside(std::string_view reason) {
  fs::path aside = _file;
  aside += ".corrupt";
  std::error_code ec;
  // Tries .corrupt, then .corrupt.1, .corrupt.2 and so on until a name is free; the search is
  // bounded and goes no further than .corrupt.999.
  for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) {
    aside = _file;
    aside += ".corrupt." + std::to_string(n);
  }
  // rename() clears ec on success, so the message below reports this step alone and not an earlier
  // exists().
  fs::rename(_file, aside, ec);
  std::string line = "prefs " + _file.string() + ": unreadable (" + std::string(reason) + "); ";
  line += ec ? "could not keep it aside (" + ec.message() + "), the next save replaces it"
             : "kept aside as " + aside.filename().string();
  Log::Error(line + "; starting empty");
}

std::string Prefs::GetString(std::string_view key, std::string_view fallback) const {
  const auto it = _values.find(key);
  if (it == _values.end()) return std::string(fallback);
  const auto* text = std::get_if<std::string>(&it->second);
  return text ? *text : std::string(fallback);
}

// Types are not converted: a key holding the float 3.0 gives the fallback here, although HasKey()
// is true for it.
std::int32_t Prefs::GetInt(std::string_view key, std::int32_t fallback) const {
  const auto it = _values.find(key);
  if (it == _values.end()) return fallback;
  const auto* number = std::get_if<std::int32_t>(&it->second);
  return number ? *number : fallback;
}

float Prefs::GetFloat(std::string_view key, float fallback) const {
  const auto it = _values.find(key);
  if (it == _values.end()) return fallback;
  const auto* number = std::get_if<float>(&it->second);
  return number ? *number : fallback;
}

bool Prefs::HasKey(std::string_view key) const { return _values.find(key) != _values.end(); }

std::vector<std::string> Prefs::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(_values.size());
  for (const auto& [key, value] : _values) keys.push_back(key);
  return keys;
}

// Every setter ends here. Both encoding checks run before the map is touched, which is what leaves
// the store unchanged when they throw.
void Prefs::Put(std::string_view key, Entry value) {
  if (!IsUtf8(key)) throw std::invalid_argument("prefs: a key is not valid UTF-8");
  if (const auto* text = std::get_if<std::string>(&value); text && !IsUtf8(*text))
    throw std::invalid_argument("prefs: the text for key \"" + std::string(key) +
                                "\" is not valid UTF-8");
  const auto it = _values.find(key);
  // Variants compare by type first, so the float 1.0 over the integer 1 counts as a change.
  if (it != _values.end() && it->second == value) return;  // already so: the file needs no new save
  _values.insert_or_assign(std::string(key), std::move(value));
  _saved = false;
}

void Prefs::SetString(std::string_view key, std::string_view value) {
  Put(key, std::string(value));
}
void Prefs::SetInt(std::string_view key, std::int32_t value) { Put(key, value); }
void Prefs::SetFloat(std::string_view key, float value) { Put(key, value); }

void Prefs::DeleteKey(std::string_view key) {
  if (const auto it = _values.find(key); it != _values.end()) {
    _values.erase(it);
    _saved = false;
  }
}

void Prefs::DeleteAll() {
  // Clearing an empty store is no change, so it does not force a save.
  if (_values.empty()) return;
  _values.clear();
  _saved = false;
}

void Prefs::Save() {
  // Flushing a file to disk can take a good part of a second on a busy device; when the file
  // already holds these values there is nothing to make durable.
  if (_saved) return;
  // One line per key (the library escapes every key and value), so the file reads at a glance.
  std::string text = "{\n  \"format\": " + std::to_string(kFormat) + ",\n  \"values\": {";
  // The first entry gets only a line break and later ones a comma too, so no trailing comma
  // appears.
  const char* separator = "\n    ";
  for (const auto& [key, entry] : _values) {
    text += separator + json(key).dump() + ": " + EntryToJson(entry).dump();
    separator = ",\n    ";
  }
  // An empty store closes on the same line, as "values": {}.
  text += _values.empty() ? "}\n}\n" : "\n  }\n}\n";

  const fs::path folder = _file.parent_path();
  MakeFolder(_file, folder);
  // One writer per file: the temporary name is fixed, so a save cut short leaves no litter
  // beyond the one file the next save truncates.
  fs::path temporary = _file;
  // The temporary file sits in the same folder because rename() cannot move a file across file
  // systems.
  temporary += ".tmp";
  // The text must be on disk before the rename; otherwise a crash could leave the real name
  // pointing at incomplete contents.
  if (const int error = WriteAndSync(temporary, text); error != 0) {
    ::unlink(temporary.c_str());
    Fail(_file, "cannot write " + temporary.filename().string(), error);
  }
  if (::rename(temporary.c_str(), _file.c_str()) != 0) {
    // Saved first, because unlink() may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail(_file, "cannot replace the file", error);
  }
  // The rename itself lasts through a crash only once the folder is flushed. On failure the new
  // text is already under the real name, but _saved stays false.
  if (const int error = SyncFolder(folder); error != 0)
    Fail(_file, "saved, but the folder could not be flushed", error);
  _saved = true;
}

}  // namespace engine
