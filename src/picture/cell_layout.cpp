/*
 * Pixel geometry of a layout. ForMap derives the row pitch from the map's steps. Width, RowAt and
 * ColumnAt round cell bounds to whole pixels through ColumnStart and RowStart. DefaultCellWidth
 * tries widths through ForMap until the picture is wide enough.
 */
#include "picture/cell_layout.h"

#include <algorithm>

namespace tavrel {

CellLayout CellLayout::ForMap(const TEBSDMap& map, double cellWidth) {
  const bool hex = map.grid == GridType::kHexagonal;
  double pitch = cellWidth;
  if (hex) {
    const double ratio = map.stepY / map.stepX;
    // For example, a hexagonal map with stepX 1, stepY 0.866 and cellWidth 4 gives a pitch of
    // 3.464.
    pitch *= ratio >= 0.1 && ratio <= 10 ? ratio : std::sqrt(3.0) / 2;
  }
  return CellLayout(map.XCells, map.YCells, hex, cellWidth, pitch);
}

int64_t CellLayout::Width() const {
  if (xcells_ <= 0 || ycells_ <= 0) return 0;
  int64_t right = ColumnStart(0, xcells_);
  // Odd rows are shifted half a cell, so with two or more hexagonal rows the right edge is the
  // later of row 0's and row 1's ends.
  if (hex_ && ycells_ > 1) right = std::max(right, ColumnStart(1, xcells_));
  return std::max<int64_t>(1, right);
}

int32_t CellLayout::RowAt(int64_t y) const {
  if (y < 0 || ycells_ <= 0) return -1;
  // The estimate is off by at most one row at the rounding of the bounds.
  int64_t r = static_cast<int64_t>(std::floor((static_cast<double>(y) + 0.5) / p_));
  r = std::clamp<int64_t>(r, 0, ycells_);
  while (r > 0 && RowStart(r) > y) --r;
  while (r < ycells_ && RowStart(r + 1) <= y) ++r;
  return r < ycells_ && RowStart(r) <= y ? static_cast<int32_t>(r) : -1;
}

int32_t CellLayout::ColumnAt(int32_t row, int64_t x) const {
  if (xcells_ <= 0) return -1;
  int64_t c = static_cast<int64_t>(std::floor((static_cast<double>(x) + 0.5 - Shift(row)) / w_));
  c = std::clamp<int64_t>(c, 0, xcells_);
  while (c > 0 && ColumnStart(row, c) > x) --c;
  while (c < xcells_ && ColumnStart(row, c + 1) <= x) ++c;
  return c < xcells_ && ColumnStart(row, c) <= x ? static_cast<int32_t>(c) : -1;
}

int32_t DefaultCellWidth(const TEBSDMap& map) {
  constexpr int32_t kMinWidth = 1000, kMaxCellWidth = 16;
  int32_t n = map.grid == GridType::kHexagonal ? 2 : 1;
  while (n < kMaxCellWidth && CellLayout::ForMap(map, n).Width() < kMinWidth) ++n;
  return n;
}

}  // namespace tavrel
