// The pixel buffers the picture code draws into, three bytes (Rgb) per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orientation/ipf.h"  // Rgb

namespace tavrel {

// A rectangle of an RGB image, three bytes per pixel, rows `stride` bytes
// apart. (`left`, `top`) is the image pixel of its first byte, so that code
// drawing in whole-image coordinates can draw into one band or tile of a
// picture that is produced a piece at a time; pixels outside are skipped.
struct RgbView {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t rows = 0;
  size_t stride = 0;
  int32_t top = 0;
  int32_t left = 0;

  bool Contains(int32_t x, int32_t y) const {
    return x >= left && x - left < width && y >= top && y - top < rows;
  }
  // The first byte of image row y (which must lie in the view).
  uint8_t* Row(int32_t y) const { return data + static_cast<size_t>(y - top) * stride; }
  // Sets the pixel at image coordinates (x, y) if it lies in the view.
  void Put(int32_t x, int32_t y, Rgb c) const {
    if (!Contains(x, y)) return;
    uint8_t* p = Row(y) + static_cast<size_t>(x - left) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
};

// A whole RGB image held in memory, rows from the top.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes

  RgbImage() = default;
  RgbImage(int32_t w, int32_t h, Rgb fill) : width(w), height(h) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
      pixels[3 * i] = fill.r;
      pixels[3 * i + 1] = fill.g;
      pixels[3 * i + 2] = fill.b;
    }
  }

  RgbView View() { return {pixels.data(), width, height, static_cast<size_t>(width) * 3, 0}; }
  Rgb At(int32_t x, int32_t y) const {
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

}  // namespace tavrel
