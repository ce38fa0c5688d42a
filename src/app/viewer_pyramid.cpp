/*
 * Builds the viewer's image pyramid from the per-cell colours. The first level halves the cell
 * grid, reading a cell's boundary colour where the boundary layer marks it and the cell's own
 * colour elsewhere. Each further level halves the level before it, until neither side is more than
 * four pixels. Bytes adds up the stored levels.
 */
#include "app/viewer_pyramid.h"

#include <algorithm>

namespace tavrel::app {

namespace {

// Halves `src` (w x h, three bytes per pixel; `colorAt` gives pixel i of the
// source) into a level of ceil(w / 2) x ceil(h / 2): each pixel the mean of
// the up to four pixels it covers.
template <class ColorAt>
ViewerPyramidLevel Halve(int32_t w, int32_t h, ColorAt colorAt) {
  ViewerPyramidLevel out;
  out.width = (w + 1) / 2;
  out.height = (h + 1) / 2;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  uint8_t* q = out.rgb.data();
  for (int32_t v = 0; v < out.height; ++v) {
    // On an odd height the last output row has only one source row, because y1 is clamped to h - 1
    // and that row is read twice. For example, h = 5 gives 3 rows, and row v = 2 reads source rows
    // 4 and 4. Columns are handled the same way.
    const int32_t y0 = 2 * v, y1 = std::min(2 * v + 1, h - 1);
    for (int32_t u = 0; u < out.width; ++u, q += 3) {
      const int32_t x0 = 2 * u, x1 = std::min(2 * u + 1, w - 1);
      const size_t a = static_cast<size_t>(y0) * w, b = static_cast<size_t>(y1) * w;
      const Rgb c[4] = {colorAt(a + x0), colorAt(a + x1), colorAt(b + x0), colorAt(b + x1)};
      // Adding 2 before the division by 4 rounds to the nearest value: colours 1, 2, 2, 2 sum to
      // 7, and (7 + 2) / 4 = 2.
      q[0] = static_cast<uint8_t>((c[0].r + c[1].r + c[2].r + c[3].r + 2) / 4);
      q[1] = static_cast<uint8_t>((c[0].g + c[1].g + c[2].g + c[3].g + 2) / 4);
      q[2] = static_cast<uint8_t>((c[0].b + c[1].b + c[2].b + c[3].b + 2) / 4);
    }
  }
  return out;
}

}  // namespace

ViewerPyramid::ViewerPyramid(int32_t xcells, int32_t ycells, const std::vector<uint8_t>& rgb,
                             const std::vector<uint8_t>& classes,
                             const BoundaryColors& boundaryColors) {
  // An empty grid stores no levels, so levels() is empty and Bytes returns 0.
  if (xcells <= 0 || ycells <= 0) return;
  const uint8_t* cells = rgb.data();
  const uint8_t* layer = classes.empty() ? nullptr : classes.data();
  levels_.push_back(Halve(xcells, ycells, [&](size_t i) {
    // A nonzero class marks a boundary cell, and its stroke colour replaces the cell colour at
    // this finest level.
    if (layer && layer[i]) return boundaryColors[layer[i]];
    return Rgb{cells[3 * i], cells[3 * i + 1], cells[3 * i + 2]};
  }));
  // Example: 1000 x 600 cells give 500x300, 250x150, 125x75, 63x38, 32x19, 16x10, 8x5 and 4x3,
  // where the loop stops.
  while (levels_.back().width > 4 || levels_.back().height > 4) {
    const ViewerPyramidLevel& last = levels_.back();
    const uint8_t* p = last.rgb.data();
    // `next` is built completely before it is pushed, because push_back may reallocate levels_ and
    // so invalidate `last` and `p`.
    ViewerPyramidLevel next = Halve(last.width, last.height, [p](size_t i) {
      return Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    });
    levels_.push_back(std::move(next));
  }
}

size_t ViewerPyramid::Bytes() const {
  size_t n = 0;
  for (const ViewerPyramidLevel& l : levels_) n += l.rgb.size();
  return n;
}

}  // namespace tavrel::app
