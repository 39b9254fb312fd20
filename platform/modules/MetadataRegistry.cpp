/*
 * Parses metadata images and keeps, per assembly name, the sorted set of its type names. Register
 * checks the mode, parses the bytes, then adds or compares; each refusal comes before the map is
 * touched. The queries read that same map, and MakeImage writes the text form that Parse reads.
 */
#include "platform/modules/MetadataRegistry.h"

#include <algorithm>
#include <optional>

namespace modules {
namespace {

constexpr std::string_view kMagic = "SHMETA1\n";

struct Image {
  std::string assembly;
  std::set<std::string> types;
};

std::optional<Image> Parse(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(kMagic)) return std::nullopt;
  if (std::find(text.begin(), text.end(), '\0') != text.end()) return std::nullopt;
  Image image;
  std::string_view rest = text.substr(kMagic.size());
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // Without a final line break, end is npos and substr takes the remainder, so the last line
    // still counts.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // A blank first line is still taken as the name, so the image is refused below rather than
      // named after its first type.
      image.assembly = std::string(line);
      first = false;
    } else if (!line.empty()) {
      image.types.emplace(line);
    }
  }
  if (image.assembly.empty()) return std::nullopt;
  return image;
}

}  // namespace

MetadataError MetadataRegistry::Register(std::span<const std::uint8_t> bytes, MetadataMode mode) {
  if (mode != MetadataMode::Consistent && mode != MetadataMode::SuperSet) return MetadataError::UnknownMode;
  std::optional<Image> image = Parse(bytes);
  if (!image) return MetadataError::BadImageFormat;
  auto it = _assemblies.find(image->assembly);
  if (it == _assemblies.end()) {
    _assemblies.emplace(image->assembly, std::move(image->types));
    return MetadataError::Ok;
  }
  if (mode == MetadataMode::Consistent)
    return it->second == image->types ? MetadataError::Ok : MetadataError::Inconsistent;
  // std::includes needs both ranges sorted alike, which the sets ensure. With {A, B} registered,
  // {A, B, C} passes and {A, C} gives MissingTypes.
  if (!std::includes(image->types.begin(), image->types.end(), it->second.begin(), it->second.end()))
    return MetadataError::MissingTypes;
  // Replacing loses nothing, as the new set holds every old type.
  it->second = std::move(image->types);
  return MetadataError::Ok;
}

bool MetadataRegistry::IsRegistered(std::string_view assembly) const { return _assemblies.contains(assembly); }

bool MetadataRegistry::HasType(std::string_view assembly, std::string_view type) const {
  auto it = _assemblies.find(assembly);
  // The inner set has no transparent comparator, unlike the map, so the lookup needs a
  // std::string.
  return it != _assemblies.end() && it->second.contains(std::string(type));
}

std::set<std::string> MetadataRegistry::Assemblies() const {
  std::set<std::string> names;
  for (const auto& [name, types] : _assemblies) names.insert(name);
  return names;
}

std::string MetadataRegistry::MakeImage(std::string_view assembly, const std::set<std::string>& types) {
  std::string image(kMagic);
  image += assembly;
  image += '\n';
  for (const auto& type : types) image += type + '\n';
  return image;
}

}  // namespace modules
