// Grain boundaries as lines: each boundary edge is the side its two cells
// share (a square's side, or a hexagon's on a hexagonal grid), and the sides
// of one class are joined into polylines, so that a picture strokes one path
// per class.
//
// Points are in grid units: x in cell widths from the left edge of the map,
// y in row pitches from its top. On a square grid cell (c, r) is the unit
// square [c, c + 1] x [r, r + 1]. On a hexagonal grid cell (c, r) is a
// hexagon with a corner at the top and one at the bottom, its centre at
// (c + 1/2 + s_r, r + 1/2 + 1/6), s_r = 1/2 on odd rows: corners at
// x = centre +- 1/2 and y = centre +- 1/3, and at y = centre +- 2/3 on the
// centre's vertical. Neighbouring hexagons share whole sides, and the map is
// XCells + 1/2 wide and YCells + 1/3 high.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"

namespace tavrel {

// The cells that are drawn: on a hexagonal ANG grid the last cell of a row one
// point shorter than the others has no measurement of its own and is not.
bool CellIsDrawn(const TEBSDMap& map, int32_t x, int32_t y);

// Lines of one class: points (x, y) in grid units, line k from point
// start[k] to start[k + 1] - 1.
struct Polylines {
  std::vector<float> xy;
  std::vector<uint32_t> start{0};

  size_t lines() const { return start.size() - 1; }
  size_t points() const { return xy.size() / 2; }
};

// The edges of every class of `layer` (BoundaryStroke value k at k; kNone's
// stays empty), joined into as few polylines as a walk along them gives: each
// line runs on until it meets a corner where other than two sides of its
// class meet. Edges at a cell that is not drawn are left out.
//
// With `groups` (a number per cell) and `inner`, an edge between two cells
// of the same group (above 0) goes to `inner` instead, by its class: the
// boundaries inside a parent grain, drawn thin.
std::array<Polylines, kBoundaryStrokeCount> BoundaryPolylines(
    const TEBSDMap& map, const BoundaryLayer& layer, const std::vector<int32_t>* groups = nullptr,
    std::array<Polylines, kBoundaryStrokeCount>* inner = nullptr);

}  // namespace tavrel
