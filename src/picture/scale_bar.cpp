/*
 * Picks the scale bar's length by rounding a fifth of the picture width, in micrometres, down to
 * 1, 2 or 5 times a power of ten, then turns it back into pixels and a label.
 */
#include "picture/scale_bar.h"

#include <cmath>
#include <cstdio>

namespace tavrel {

double RoundLength(double limit) {
  if (!(limit > 0) || !std::isfinite(limit)) return 0;
  double power = std::pow(10.0, std::floor(std::log10(limit)));
  // log10 may land one power off at exact powers of ten.
  if (power > limit) power /= 10;
  if (power * 10 <= limit) power *= 10;
  // For a limit of 730 the power is 100 and 5 × 100 fits, so the length is 500.
  for (const double m : {5.0, 2.0})
    if (m * power <= limit) return m * power;
  return power;
}

std::string MicrometreLabel(double length) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6g \xC2\xB5m", length);
  return text;
}

ScaleBar::ScaleBar(double width, double pixelsPerMicrometre) {
  length_ = RoundLength(width / 5.0 / pixelsPerMicrometre);
  bar_ = length_ * pixelsPerMicrometre;
  label_ = MicrometreLabel(length_);
}

}  // namespace tavrel
