/*
 * Converts asset types to and from their names through one table, and checks names from content by
 * a scan of their characters. Both checks share one character table, and the location check
 * applies it segment by segment.
 */
#include "platform/assets/Types.h"

namespace assets {

namespace {
constexpr std::array<std::pair<AssetType, std::string_view>, 7> kTypeNames{{
    {AssetType::Any, "any"},
    {AssetType::Text, "text"},
    {AssetType::Texture, "texture"},
    {AssetType::Sprite, "sprite"},
    {AssetType::Atlas, "atlas"},
    {AssetType::Entity, "entity"},
    {AssetType::Scene, "scene"},
}};

// The characters of file names, as a table: names are checked a hundred thousand at a time.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  // `c` is an int because an unsigned char would wrap at 255 and the loop would not end.
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                         c == '.' || c == '_' || c == '-';
  return table;
}();

// Plain char may be signed: without the cast a byte from 0x80 up could become a negative index.
bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }
}  // namespace

std::string_view AssetTypeName(AssetType type) {
  for (const auto& [value, name] : kTypeNames)
    if (value == type) return name;
  return "any";
}

AssetType AssetTypeFromName(std::string_view name) {
  for (const auto& [value, text] : kTypeNames)
    if (text == name) return value;
  // An unknown name gives the same answer as "any", so the caller cannot tell the two apart.
  return AssetType::Any;
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

bool IsSafeLocation(std::string_view location) {
  if (location.empty() || location.size() > 1000) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = location.find('/', start);
    // In "UI/atlas.png" the first pass takes "UI" (end 2) and the next starts at 3; there `end` is
    // npos, so substr takes the rest.
    const std::string_view segment = location.substr(start, end == std::string_view::npos ? end : end - start);
    // The empty test must come first, since front() and back() need a character. It also refuses
    // "UI/", whose last segment starts at the string's end, and "/UI" and "a//b".
    if (segment.empty() || segment == "." || segment == ".." || segment.front() == ' ' || segment.back() == ' ')
      return false;
    for (char c : segment)
      if (!IsNameChar(c) && c != ' ') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace assets
