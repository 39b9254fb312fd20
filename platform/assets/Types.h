// Small shared types of the asset system: play modes, operation status, asset types, and the
// check that keeps names from content inside their folders.
//
// Plain values and pure functions; usable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Enum.h"

namespace assets {

// Where a package's content comes from.
enum class PlayMode : std::int32_t {
  EditorSimulation = 0,  // built on the fly from a content source folder
  Offline = 1,           // the built-in copy shipped beside the program only
  Host = 2,              // a content server, kept in a local cache, plus the built-in copy
  Web = 3,               // not supported: refused by Package::InitializeAsync
};

// The state of an asynchronous operation.
enum class OperationStatus : std::int32_t { None = 0, Processing = 1, Succeed = 2, Failed = 3 };

// The kinds of asset a package holds. Any matches every kind when loading.
enum class AssetType : std::int32_t {
  Any = 0,
  Text = 1,      // bytes and text
  Texture = 2,   // a PNG image, decoded
  Sprite = 3,    // a PNG image as one sprite covering it
  Atlas = 4,     // sprites by name from one texture
  Entity = 5,    // an entity template (one entity object of the scene-file form)
  Scene = 6,     // a scene file
};

// "text", "texture", "sprite", "atlas", "entity", "scene" ("any" for Any).
std::string_view AssetTypeName(AssetType type);
// The type of a name written by AssetTypeName; Any for an unknown name.
AssetType AssetTypeFromName(std::string_view name);

// How a loaded scene joins the scenes already loaded.
enum class LoadSceneMode : std::int32_t { Single = 0, Additive = 1 };

// Physics of a loaded scene; this engine has no physics, so None is the one choice.
enum class LocalPhysicsMode : std::int32_t { None = 0 };

// True for a name that may be used as one file name inside a package's folders: 1 to 200
// characters from A-Z a-z 0-9 . _ - that do not start with "." (so no "..", no separator, no
// absolute path, no hidden file).
bool IsSafeFileName(std::string_view name);

// True for an asset location: "/"-separated segments, each a safe file name (above) or with
// spaces inside; no empty segment, no leading or trailing "/", no "." or "..", no backslash.
bool IsSafeLocation(std::string_view location);

}  // namespace assets

template <>
struct core::EnumTable<assets::PlayMode> {
  static constexpr std::string_view typeName = "PlayMode";
  static constexpr std::array<core::EnumEntry<assets::PlayMode>, 4> entries{{
      {assets::PlayMode::EditorSimulation, "EditorSimulation"},
      {assets::PlayMode::Offline, "Offline"},
      {assets::PlayMode::Host, "Host"},
      {assets::PlayMode::Web, "Web"},
  }};
};

template <>
struct core::EnumTable<assets::OperationStatus> {
  static constexpr std::string_view typeName = "OperationStatus";
  static constexpr std::array<core::EnumEntry<assets::OperationStatus>, 4> entries{{
      {assets::OperationStatus::None, "None"},
      {assets::OperationStatus::Processing, "Processing"},
      {assets::OperationStatus::Succeed, "Succeed"},
      {assets::OperationStatus::Failed, "Failed"},
  }};
};
