// Reading PNG files in tests, with libpng: the pixels as stored (grey: one
// byte per pixel, RGB: three), to compare decoded pixels rather than bytes.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::pngtest {

struct DecodedPng {
  bool ok = false;
  int32_t width = 0, height = 0;
  bool color = false;  // RGB; else grey
  std::vector<uint8_t> pixels;

  // The pixel at (x, y) as RGB (grey repeated).
  std::array<uint8_t, 3> At(int32_t x, int32_t y) const {
    const size_t channels = color ? 3 : 1;
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    return color ? std::array<uint8_t, 3>{p[0], p[1], p[2]}
                 : std::array<uint8_t, 3>{p[0], p[0], p[0]};
  }
};

// Decodes the file; ok is false when libpng refuses it.
inline DecodedPng DecodePng(const std::string& path) {
  DecodedPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  out.color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = out.color ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.ok = true;
  return out;
}

}  // namespace tavrel::pngtest
