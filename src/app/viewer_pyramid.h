// The image pyramid of the viewer: what the map view shows (cell colours
// with the boundary layer over them), halved again and again in the cell
// grid, so that a view in which cells are smaller than a screen pixel reads
// about one stored pixel per screen pixel, whatever the map's size. Level 1
// has a pixel per 2 x 2 cells (the mean of their colours), level k per
// 2^k x 2^k, down to a level a few pixels across. Its memory is a third of
// three bytes per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"
#include "picture/rgb.h"

namespace tavrel::app {

struct ViewerPyramidLevel {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes per pixel, rows from the top
};

class ViewerPyramid {
 public:
  ViewerPyramid() = default;
  // `rgb`: three bytes per cell; `classes`: a BoundaryStroke per cell, or
  // empty for none, drawn in `boundaryColors`.
  ViewerPyramid(int32_t xcells, int32_t ycells, const std::vector<uint8_t>& rgb,
                const std::vector<uint8_t>& classes, const BoundaryColors& boundaryColors);

  // levels()[k - 1] is level k.
  const std::vector<ViewerPyramidLevel>& levels() const { return levels_; }
  size_t Bytes() const;

 private:
  std::vector<ViewerPyramidLevel> levels_;
};

}  // namespace tavrel::app
