// A PNG read back as 8-bit RGBA pixels (libpng's simplified API), with the few questions the
// window tests ask of a snapshot: a pixel's colour, and where a colour was painted.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace testing_support {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // Reads `file`; an empty picture when it is not a readable PNG.
  static Picture Read(const std::filesystem::path& file) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return picture;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba = std::move(pixels);
    return picture;
  }

  Rgb At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
  }
  // Whether the pixel is `colour` within `tolerance` on every channel.
  bool Is(int x, int y, Rgb colour, int tolerance = 6) const {
    const Rgb p = At(x, y);
    return std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
           std::abs(p.b - colour.b) <= tolerance;
  }
  // Pixels of `colour` in the rectangle.
  int Count(Rgb colour, int x0, int y0, int x1, int y1, int tolerance = 6) const {
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) count += Is(x, y, colour, tolerance) ? 1 : 0;
    return count;
  }
  struct Area {
    int left, top, right, bottom, pixels;  // the bounding box (right and bottom exclusive)
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
  };
  // The bounding box of every pixel of `colour`; no value when there is none.
  std::optional<Area> Find(Rgb colour, int tolerance = 6) const {
    Area area{width, height, 0, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Is(x, y, colour, tolerance)) {
          area = {std::min(area.left, x), std::min(area.top, y), std::max(area.right, x + 1),
                  std::max(area.bottom, y + 1), area.pixels + 1};
        }
    if (area.pixels == 0) return std::nullopt;
    return area;
  }
};

}  // namespace testing_support
