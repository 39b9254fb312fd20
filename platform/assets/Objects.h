// The objects a package loads: text assets, textures, sprites, sprite atlases, entity templates
// and scene files, all derived from assets::Object.
//
// A loaded object is shared (std::shared_ptr): whoever holds one keeps it alive, also after its
// handle was released or its package was unloaded, so no holder ever sees freed memory. Objects
// are immutable once loaded, except the entity template, which is built on the main thread and
// only read there (Instantiate copies it).
//
// DecodePng turns PNG bytes into pixels through libpng. Not for writing images.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Types.h"
#include "platform/core/Result.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Graphics.h"

namespace assets {

// The base of every loaded object: its name (the last segment of its location) and its type.
class Object {
 public:
  explicit Object(std::string name) : _name(std::move(name)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return _name; }
  virtual AssetType Type() const = 0;

 private:
  std::string _name;
};

// Raw bytes, also readable as text (the bytes unchanged, normally UTF-8).
class TextAsset final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Text;
  TextAsset(std::string name, std::vector<std::uint8_t> bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}
  AssetType Type() const override { return kType; }

  const std::vector<std::uint8_t>& bytes() const { return _bytes; }
  std::string_view text() const { return {reinterpret_cast<const char*>(_bytes.data()), _bytes.size()}; }

 private:
  std::vector<std::uint8_t> _bytes;
};

// A decoded image.
class TextureAsset final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Texture;
  TextureAsset(std::string name, std::shared_ptr<const engine::Texture> texture)
      : Object(std::move(name)), _texture(std::move(texture)) {}
  AssetType Type() const override { return kType; }

  const std::shared_ptr<const engine::Texture>& texture() const { return _texture; }
  int width() const { return _texture->width; }
  int height() const { return _texture->height; }

 private:
  std::shared_ptr<const engine::Texture> _texture;
};

// One sprite covering a whole image (pivot in the middle).
class SpriteAsset final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Sprite;
  SpriteAsset(std::string name, std::shared_ptr<const engine::Sprite> sprite)
      : Object(std::move(name)), _sprite(std::move(sprite)) {}
  AssetType Type() const override { return kType; }

  const std::shared_ptr<const engine::Sprite>& sprite() const { return _sprite; }

 private:
  std::shared_ptr<const engine::Sprite> _sprite;
};

// Sprites by name, all regions of one texture.
class SpriteAtlas final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Atlas;
  SpriteAtlas(std::string name, std::shared_ptr<const engine::Texture> texture,
              std::vector<std::shared_ptr<const engine::Sprite>> sprites)
      : Object(std::move(name)), _texture(std::move(texture)), _sprites(std::move(sprites)) {}
  AssetType Type() const override { return kType; }

  // The sprite of that name, or nullptr when the atlas has none.
  std::shared_ptr<const engine::Sprite> GetSprite(std::string_view spriteName) const;
  int spriteCount() const { return static_cast<int>(_sprites.size()); }
  const std::vector<std::shared_ptr<const engine::Sprite>>& sprites() const { return _sprites; }
  const std::shared_ptr<const engine::Texture>& texture() const { return _texture; }

 private:
  std::shared_ptr<const engine::Texture> _texture;
  std::vector<std::shared_ptr<const engine::Sprite>> _sprites;
};

// An entity template: a detached entity (in no scene) that engine::Instantiate copies.
class EntityTemplate final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Entity;
  EntityTemplate(std::string name, std::unique_ptr<engine::Entity> root)
      : Object(std::move(name)), _root(std::move(root)) {}
  AssetType Type() const override { return kType; }

  // The template's root entity (main thread only).
  const engine::Entity& root() const { return *_root; }

 private:
  std::unique_ptr<engine::Entity> _root;
};

// A scene file's text; LoadSceneAsync builds the scene from it.
class SceneAsset final : public Object {
 public:
  static constexpr AssetType kType = AssetType::Scene;
  SceneAsset(std::string name, std::string text) : Object(std::move(name)), _text(std::move(text)) {}
  AssetType Type() const override { return kType; }

  const std::string& text() const { return _text; }

 private:
  std::string _text;
};

// The type tag of an object class (Object itself: Any).
template <class T>
constexpr AssetType AssetTypeOf() {
  if constexpr (requires { T::kType; })
    return T::kType;
  else
    return AssetType::Any;
}

// Decodes PNG bytes to 8-bit RGBA; an error ("image <name>: <reason>") when they are not a usable PNG.
core::Result<engine::Texture> DecodePng(std::span<const std::uint8_t> png, std::string name);

// The sprite atlas description of the content source (an ".atlas" file, JSON):
//   { "texture": "sheet.png",
//     "sprites": [ { "name": "icon_1", "rect": [x, y, width, height], "pivot": [0.5, 0.5] } ] }
// Rectangles are in pixels from the image's top-left corner and must lie inside the image;
// the pivot is optional (default the middle). A description that is not of this form is an error
// naming what is wrong.
struct AtlasDescription {
  struct Entry {
    std::string name;
    engine::Rect rect;
    engine::Vector2 pivot{0.5f, 0.5f};
  };
  std::string texture;
  std::vector<Entry> sprites;
};
core::Result<AtlasDescription> ReadAtlasDescription(std::string_view json);
// The atlas object from its description and decoded texture; an error when a rectangle falls
// outside the texture or a sprite name repeats.
core::Result<std::shared_ptr<SpriteAtlas>> MakeAtlas(std::string name, const AtlasDescription& description,
                                                     std::shared_ptr<const engine::Texture> texture);

}  // namespace assets
