// The scale bar of a picture: a bar of a round length in micrometres and its
// label.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The largest length 1, 2 or 5 times a power of ten that is at most
// `limit` (> 0); 0 for a limit that is not a positive finite number.
double RoundLength(double limit);

// "50 µm", "0.2 µm", "2000 µm".
std::string MicrometreLabel(double length);

class ScaleBar {
 public:
  ScaleBar() = default;
  // The bar for a map picture `width` pixels wide in which one micrometre is
  // `pixelsPerMicrometre` pixels (> 0): as long as the largest round length
  // that fits in a fifth of the width.
  ScaleBar(double width, double pixelsPerMicrometre);

  double length() const { return length_; }  // micrometres
  double barPixels() const { return bar_; }  // pixels
  const std::string& label() const { return label_; }

 private:
  double length_ = 0;
  double bar_ = 0;
  std::string label_;
};

}  // namespace tavrel
