// The scale bar under a picture: a bar of a round length in micrometres with
// its label, on a white strip of its own.
#pragma once

#include <cstdint>
#include <string>

#include "picture/rgb.h"

namespace tavrel {

// The largest length 1, 2 or 5 times a power of ten that is at most
// `limit` (> 0); 0 for a limit that is not a positive finite number.
double RoundLength(double limit);

// "50 µm", "0.2 µm", "2000 µm".
std::string MicrometreLabel(double length);

class ScaleBar {
 public:
  ScaleBar() = default;
  // The bar for a picture `width` pixels wide in which one micrometre is
  // `pixelsPerMicrometre` pixels (> 0): as long as the largest round length
  // that fits in a fifth of the width, text and bar growing with the width.
  ScaleBar(int32_t width, double pixelsPerMicrometre);

  double length() const { return length_; }   // micrometres
  int32_t barPixels() const { return bar_; }  // pixels
  int32_t height() const { return height_; }  // of the strip
  const std::string& label() const { return label_; }

  // Draws the strip into the part of `view` that it covers, its top at image
  // row `top`.
  void Draw(const RgbView& view, int32_t top) const;

 private:
  double length_ = 0;
  int32_t bar_ = 0;
  int32_t textScale_ = 1;
  int32_t height_ = 0;
  std::string label_;
};

}  // namespace tavrel
