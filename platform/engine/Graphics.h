// Small value types of the engine's 2D presentation: colours, vectors, rectangles, textures and
// sprites. Plain data, no thread affinity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

struct Vector2 {
  float x = 0, y = 0;
  bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Position, rotation (Euler angles in degrees) and scale of an entity.
struct Transform {
  Vector3 position;
  Vector3 eulerAngles;
  Vector3 scale{1, 1, 1};
};

// Decoded image pixels, 8-bit RGBA, rows from the top.
struct Texture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A named region of a texture.
struct Sprite {
  std::string name;
  std::shared_ptr<const Texture> texture;
  Rect rect;
  Vector2 pivot{0.5f, 0.5f};
};

}  // namespace engine
