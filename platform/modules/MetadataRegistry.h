// modules::MetadataRegistry: supplementary metadata of the assemblies built into the application.
//
// Game-logic modules may need metadata of code that was compiled into the application ahead of
// time (the types generic game code is instantiated over). The content carries that metadata as
// small images, registered here from bytes; the game code can then ask what is registered.
//
// Image format (ours): the 8 bytes "SHMETA1\n", then UTF-8 text: the first line is the assembly's
// name, each further non-empty line one type name (LF or CR LF line ends).
//
// Modes: Consistent (0) requires an image of an already registered assembly to list exactly the
// same types; SuperSet (1) accepts an image that lists more types (they are added) or the same.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace modules {

enum class MetadataMode : std::int32_t { Consistent = 0, SuperSet = 1 };

enum class MetadataError : std::int32_t {
  Ok = 0,
  BadImageFormat = 1,      // not a metadata image (wrong magic, no name, not UTF-8 text)
  Inconsistent = 2,        // Consistent mode: the types differ from the registered image's
  MissingTypes = 3,        // SuperSet mode: the image lacks types the registered one has
  UnknownMode = 4,
};

class MetadataRegistry {
 public:
  // Registers an image; returns Ok or why it was refused (nothing changes then).
  MetadataError Register(std::span<const std::uint8_t> image, MetadataMode mode);

  bool IsRegistered(std::string_view assembly) const;
  bool HasType(std::string_view assembly, std::string_view type) const;
  // Names of the registered assemblies, sorted.
  std::set<std::string> Assemblies() const;

  // Builds an image (for the content builder and tests).
  static std::string MakeImage(std::string_view assembly, const std::set<std::string>& types);

 private:
  std::map<std::string, std::set<std::string>, std::less<>> _assemblies;
};

}  // namespace modules
