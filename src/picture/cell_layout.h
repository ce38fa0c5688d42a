// Where the cells of a map lie in a picture of it, at any scale.
//
// A cell is `cellWidth` image pixels wide and rows of cells are `rowPitch`
// image rows apart; on a hexagonal grid the odd rows (counted from 0) are
// shifted right by half a cell. Cell (c, r) covers
//   [c w + s_r, (c + 1) w + s_r) x [r p, (r + 1) p)      (s_r = w / 2 on odd rows)
// and an image pixel (x, y) shows the cell whose area holds its centre
// (x + 0.5, y + 0.5); pixels whose centre lies in no cell show the
// background. With a whole cellWidth N on a square grid every cell is an
// N x N block of pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "map/ebsd_map.h"

namespace tavrel {

class CellLayout {
 public:
  CellLayout() = default;
  CellLayout(int32_t xcells, int32_t ycells, bool hexagonal, double cellWidth, double rowPitch)
      : xcells_(xcells), ycells_(ycells), hex_(hexagonal), w_(cellWidth), p_(rowPitch) {}

  // The layout of `map` with cells `cellWidth` pixels wide: rows as far apart
  // as the cells are wide on a square grid, stepY / stepX times that on a
  // hexagonal one (sqrt(3) / 2, a regular grid's, when that ratio is not
  // between 0.1 and 10).
  static CellLayout ForMap(const TEBSDMap& map, double cellWidth);

  int32_t xcells() const { return xcells_; }
  int32_t ycells() const { return ycells_; }
  bool hexagonal() const { return hex_; }
  double cellWidth() const { return w_; }
  double rowPitch() const { return p_; }

  // Size of the whole picture of the cells in pixels (at least 1 x 1 for a
  // map with cells); int64 so that a layout too large for an image can be
  // told before anything is drawn.
  int64_t Width() const;
  int64_t Height() const { return ycells_ > 0 ? std::max<int64_t>(1, RowStart(ycells_)) : 0; }

  // Half a cell on odd rows of a hexagonal grid.
  double Shift(int32_t row) const { return hex_ && (row & 1) ? w_ / 2 : 0.0; }
  // The first image column whose pixel centre lies in cell c of `row` or
  // beyond (c = xcells: one past the row's last pixel).
  int64_t ColumnStart(int32_t row, int64_t c) const {
    return static_cast<int64_t>(std::ceil(static_cast<double>(c) * w_ + Shift(row) - 0.5));
  }
  // The first image row whose pixel centres lie in cell row r or below.
  int64_t RowStart(int64_t r) const {
    return static_cast<int64_t>(std::ceil(static_cast<double>(r) * p_ - 0.5));
  }
  // The cell row shown in image row y, or -1 for none.
  int32_t RowAt(int64_t y) const;
  // The cell of `row` shown in image column x, or -1 for none.
  int32_t ColumnAt(int32_t row, int64_t x) const;

 private:
  int32_t xcells_ = 0;
  int32_t ycells_ = 0;
  bool hex_ = false;
  double w_ = 1;
  double p_ = 1;
};

// The scale of a picture when none is asked: the smallest number of pixels
// per cell, at most 16, that makes the picture at least 1000 pixels wide;
// at least 2 on a hexagonal grid, whose rows would otherwise lie closer than
// a pixel (some not shown) and whose half-cell shift would round away.
int32_t DefaultCellWidth(const TEBSDMap& map);

}  // namespace tavrel
