/*
 * Turns file bytes into the data that asset objects hold. PNG bytes become an RGBA texture through
 * libpng, and atlas JSON becomes a description. MakeAtlas then joins that description with a
 * decoded texture into sprites that share it. Reading a description checks only its form, because
 * rectangles can be compared with the image only once its size is known.
 */
#include "platform/assets/Objects.h"

#include <png.h>

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace assets {

// Scans the list in order. The returned pointer shares ownership, so the sprite and its texture
// outlive the atlas if the caller keeps it.
std::shared_ptr<const engine::Sprite> SpriteAtlas::GetSprite(std::string_view spriteName) const {
  for (const auto& sprite : _sprites)
    if (sprite->name == spriteName) return sprite;
  return nullptr;
}

core::Result<engine::Texture> DecodePng(std::span<const std::uint8_t> png, std::string name) {
  png_image image{};
  // libpng requires a zeroed struct with its version set before the header is read.
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&](const std::string& text) {
    png_image_free(&image);
    return core::Error("image " + name + ": " + text);
  };
  if (png.empty()) return fail("no bytes");
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return fail(image.message);
  // Refuse sizes whose pixels would not fit comfortably in memory (a hostile header).
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
    return fail("unsupported size " + std::to_string(image.width) + "x" + std::to_string(image.height));
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: at four
  // bytes a pixel, 100x50 needs 20000 bytes, and the largest accepted size needs 1 GiB.
  image.format = PNG_FORMAT_RGBA;
  engine::Texture texture;
  texture.name = std::move(name);
  texture.width = static_cast<int>(image.width);
  texture.height = static_cast<int>(image.height);
  texture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows; no background colour is needed because the output
  // keeps its alpha.
  if (!png_image_finish_read(&image, nullptr, texture.rgba.data(), 0, nullptr)) return fail(image.message);
  png_image_free(&image);
  return texture;
}

core::Result<AtlasDescription> ReadAtlasDescription(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next check refuses it too.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return core::Error("atlas description is not a JSON object");
  AtlasDescription description;
  if (!j.contains("texture") || !j["texture"].is_string()) return core::Error("atlas needs a \"texture\" text");
  description.texture = j["texture"].get<std::string>();
  if (!j.contains("sprites") || !j["sprites"].is_array()) return core::Error("atlas needs a \"sprites\" list");
  for (const auto& s : j["sprites"]) {
    AtlasDescription::Entry entry;
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("rect") ||
        !s["rect"].is_array() || s["rect"].size() != 4)
      return core::Error("atlas sprite needs a \"name\" and a \"rect\" of four numbers");
    entry.name = s["name"].get<std::string>();
    // Checked before the conversions below, since get<float> throws on a value such as a string.
    for (const auto& n : s["rect"])
      if (!n.is_number()) return core::Error("atlas sprite " + entry.name + ": rect holds a non-number");
    entry.rect = {s["rect"][0].get<float>(), s["rect"][1].get<float>(), s["rect"][2].get<float>(),
                  s["rect"][3].get<float>()};
    if (s.contains("pivot")) {
      const auto& p = s["pivot"];
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
        return core::Error("atlas sprite " + entry.name + ": pivot is not two numbers");
      entry.pivot = {p[0].get<float>(), p[1].get<float>()};
    }
    description.sprites.push_back(std::move(entry));
  }
  return description;
}

core::Result<std::shared_ptr<SpriteAtlas>> MakeAtlas(std::string name, const AtlasDescription& description,
                                                     std::shared_ptr<const engine::Texture> texture) {
  std::vector<std::shared_ptr<const engine::Sprite>> sprites;
  std::set<std::string, std::less<>> names;
  for (const auto& entry : description.sprites) {
    const auto& r = entry.rect;
    // Touching the edge is allowed: in a texture 256 wide, x 192 with width 64 passes, while x 193
    // ends at 257 and is refused.
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > static_cast<float>(texture->width) ||
        r.y + r.height > static_cast<float>(texture->height))
      return core::Error("atlas " + name + ": sprite " + entry.name + " lies outside its texture");
    if (!names.insert(entry.name).second) return core::Error("atlas " + name + ": sprite " + entry.name + " repeats");
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = entry.name;
    sprite->texture = texture;
    sprite->rect = r;
    sprite->pivot = entry.pivot;
    sprites.push_back(std::move(sprite));
  }
  return std::make_shared<SpriteAtlas>(std::move(name), std::move(texture), std::move(sprites));
}

}  // namespace assets
