#include "picture/scale_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture/bitmap_font.h"

namespace tavrel {

double RoundLength(double limit) {
  if (!(limit > 0) || !std::isfinite(limit)) return 0;
  double power = std::pow(10.0, std::floor(std::log10(limit)));
  // log10 may land one power off at exact powers of ten.
  if (power > limit) power /= 10;
  if (power * 10 <= limit) power *= 10;
  for (const double m : {5.0, 2.0})
    if (m * power <= limit) return m * power;
  return power;
}

std::string MicrometreLabel(double length) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6g \xC2\xB5m", length);
  return text;
}

ScaleBar::ScaleBar(int32_t width, double pixelsPerMicrometre) {
  textScale_ = std::clamp(width / 500, 1, 8);
  height_ = TextHeight(textScale_) + 8 * textScale_;
  length_ = RoundLength(width / 5.0 / pixelsPerMicrometre);
  bar_ = static_cast<int32_t>(std::lround(length_ * pixelsPerMicrometre));
  label_ = MicrometreLabel(length_);
}

void ScaleBar::Draw(const RgbView& view, int32_t top) const {
  const int32_t margin = 4 * textScale_;
  const int32_t thickness = 3 * textScale_;
  const int32_t y0 = std::max(view.top, top), y1 = std::min(view.top + view.rows, top + height_);
  const int32_t x0 = view.left, x1 = view.left + view.width;
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = view.Row(y);
    std::fill(row, row + static_cast<size_t>(view.width) * 3, uint8_t{255});
    const int32_t barTop = top + (height_ - thickness) / 2;
    if (y < barTop || y >= barTop + thickness) continue;
    for (int32_t x = std::max(x0, margin); x < std::min(x1, margin + bar_); ++x)
      std::fill_n(row + static_cast<size_t>(x - x0) * 3, 3, uint8_t{0});
  }
  DrawText(view, margin + bar_ + 2 * margin, top + margin, label_, textScale_, kBlack);
}

}  // namespace tavrel
