// The six neighbours of a cell on a hexagonal grid.
//
// Odd rows (counted from 0) are shifted right by half a step. Cell (x, y)
// touches (x - 1, y) and (x + 1, y) and, in each of the rows y - 1 and y + 1,
// the two cells whose centres lie half a step to either side of its own:
// columns x - 1 and x for a cell of an even row, x and x + 1 for a cell of an
// odd row. One of the two is the cell straight above or below in the stored
// array (column x), whose misorientation MisT holds; the other (column
// x + Diagonal(y)) has no stored angle.
//
// The last cell of a short row (ANG files whose NCOLS_ODD and NCOLS_EVEN
// differ) was filled from its left neighbour, not measured: it is nobody's
// neighbour and has none.
#pragma once

#include <algorithm>
#include <cstdint>

#include "map/ebsd_map.h"
#include "orientation/misorientation.h"

namespace tavrel {

// The directions of a neighbour, as detection's boundary callback names them:
// 1 above and 3 below in the stored array (column x), 2 right, 4 left, and on
// a hexagonal grid 5 the other cell of the row above and 6 the other cell of
// the row below (column x + Diagonal(y)).
enum THexKind : int32_t {
  kHexAbove = 1,
  kHexRight = 2,
  kHexBelow = 3,
  kHexLeft = 4,
  kHexAboveOther = 5,
  kHexBelowOther = 6,
};

class THexGrid {
 public:
  explicit THexGrid(const TEBSDMap& map)
      : X(map.XCells),
        Y(map.YCells),
        shortEven_(map.grid == GridType::kHexagonal && map.ncol_even > map.ncol_odd),
        shortOdd_(map.grid == GridType::kHexagonal && map.ncol_even < map.ncol_odd) {}

  int32_t X = 0, Y = 0;

  // -1 on even rows, +1 on odd rows: the column offset of the neighbours in
  // rows y - 1 and y + 1 that are not straight above or below.
  static int32_t Diagonal(int32_t y) { return (y & 1) ? 1 : -1; }

  // Whether (x, y) is the filled last cell of a short row.
  bool Filled(int32_t x, int32_t y) const {
    return x == X - 1 && ((y & 1) ? shortOdd_ : shortEven_);
  }
  // Whether the grid has filled cells at all.
  bool HasFilledCells() const { return (shortEven_ || shortOdd_) && X > 0; }

  // Calls f(nx, ny, kind) for every neighbour of (x, y), which must be a cell
  // of the grid: below, other below, above, other above, right, left. A
  // filled cell has none.
  template <class F>
  void ForEachNeighbour(int32_t x, int32_t y, F&& f) const {
    if (Filled(x, y)) return;
    const int32_t d = Diagonal(y);
    const int32_t xd = x + d;
    const bool diagonalIn = xd >= 0 && xd < X;
    if (y + 1 < Y) {
      if (!Filled(x, y + 1)) f(x, y + 1, kHexBelow);
      if (diagonalIn && !Filled(xd, y + 1)) f(xd, y + 1, kHexBelowOther);
    }
    if (y > 0) {
      if (!Filled(x, y - 1)) f(x, y - 1, kHexAbove);
      if (diagonalIn && !Filled(xd, y - 1)) f(xd, y - 1, kHexAboveOther);
    }
    if (x + 1 < X && !Filled(x + 1, y)) f(x + 1, y, kHexRight);
    if (x > 0) f(x - 1, y, kHexLeft);
  }

  // Calls f(nx, ny, kind) for the neighbours of (x, y) that come later in
  // row order, each pair of neighbours thus once: right, lower left, lower
  // right.
  template <class F>
  void ForEachLaterNeighbour(int32_t x, int32_t y, F&& f) const {
    if (Filled(x, y)) return;
    if (x + 1 < X && !Filled(x + 1, y)) f(x + 1, y, kHexRight);
    if (y + 1 >= Y) return;
    const int32_t d = Diagonal(y);
    const int32_t xd = x + d;
    const bool diagonalIn = xd >= 0 && xd < X && !Filled(xd, y + 1);
    const bool straightIn = !Filled(x, y + 1);
    if (d < 0) {  // even row: lower left x - 1, lower right x
      if (diagonalIn) f(xd, y + 1, kHexBelowOther);
      if (straightIn) f(x, y + 1, kHexBelow);
    } else {  // odd row: lower left x, lower right x + 1
      if (straightIn) f(x, y + 1, kHexBelow);
      if (diagonalIn) f(xd, y + 1, kHexBelowOther);
    }
  }

 private:
  bool shortEven_ = false;  // the last cell of every even row is filled
  bool shortOdd_ = false;   // the last cell of every odd row is filled
};

// The misorientation of pixels i and j as loading computes MisL and MisT: the
// angle (radians) when both have the same phase that names a phase of the
// map, else -1.
inline double PairMisorientation(const TEBSDMap& map, int64_t i, int64_t j) {
  const int32_t p = map.PhaseID[static_cast<size_t>(i)];
  if (!map.Indexed(p) || map.PhaseID[static_cast<size_t>(j)] != p) return -1.0;
  return MisorientationAngle(map.G[static_cast<size_t>(i)], map.G[static_cast<size_t>(j)],
                             map.ListPhase[static_cast<size_t>(p - 1)].LaueGroup);
}

// The misorientation between pixel i and its neighbour in direction
// `kind`: the stored MisL / MisT for the four sides, computed for the other
// two.
inline double HexNeighbourAngle(const TEBSDMap& map, int64_t i, int64_t j, int32_t kind) {
  switch (kind) {
    case kHexAbove:
      return map.MisT[static_cast<size_t>(i)];
    case kHexBelow:
      return map.MisT[static_cast<size_t>(j)];
    case kHexLeft:
      return map.MisL[static_cast<size_t>(i)];
    case kHexRight:
      return map.MisL[static_cast<size_t>(j)];
    default:
      return PairMisorientation(map, std::max(i, j), std::min(i, j));
  }
}

}  // namespace tavrel
