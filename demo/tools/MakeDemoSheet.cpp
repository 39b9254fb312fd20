// Writes the demo atlas's sprite sheet: a 64x32 RGBA PNG with two 32x32 sprites (a crest and a
// banner) drawn from simple shapes, so the demo content needs no image file from elsewhere; and a
// filler asset of 3 MiB of pseudo-random bytes, so the demo's download is large enough for the
// question that a download over mobile data asks first.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-demo-sheet OUT.png FILLER\n");
    return 2;
  }
  {
    std::FILE* filler = std::fopen(argv[2], "wb");
    if (!filler) return 1;
    unsigned long long state = 0x9E3779B97F4A7C15ull;  // xorshift64: incompressible, always the same
    for (int i = 0; i < 3 * 1024 * 1024 / 8; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::fwrite(&state, sizeof state, 1, filler);
    }
    std::fclose(filler);
  }
  constexpr int kWidth = 64, kHeight = 32;
  std::vector<unsigned char> pixels(kWidth * kHeight * 4, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &pixels[(y * kWidth + x) * 4];
      if (x < 32) {  // crest: a gold disc on dark blue
        const double d = std::hypot(x - 15.5, y - 15.5);
        const bool disc = d < 12;
        p[0] = disc ? 230 : 20, p[1] = disc ? 180 : 40, p[2] = disc ? 40 : 110, p[3] = 255;
      } else {  // banner: red and white stripes
        const bool red = ((y / 4) % 2) == 0;
        p[0] = red ? 200 : 245, p[1] = red ? 30 : 245, p[2] = red ? 40 : 245, p[3] = 255;
      }
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[1], 0, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "make-demo-sheet: %s\n", image.message);
    return 1;
  }
  return 0;
}
