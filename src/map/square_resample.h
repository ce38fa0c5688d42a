// Resampling a map on a hexagonal grid onto a square grid, for the formats
// that know square grids only (CTF files, projects).
#pragma once

#include "map/ebsd_map.h"

namespace tavrel {

// The map `hex` (on a hexagonal grid, odd rows shifted right by half a step)
// resampled onto a square grid of step hex.stepX in both directions. Only
// the measured cells count: the last cell of a short row, which the readers
// fill from its left neighbour, is no cell centre. The square grid's first
// cell lies on the first cell centre (the smallest x and y of the measured
// centres); XCells = round((largest x - smallest x) / stepX) + 1 and YCells =
// round((largest y - smallest y) / stepX) + 1 over the measured centres. Each
// square cell takes every per-pixel value (phase, orientation, BC, BS, IQ,
// CI, MAD, Bands, Error) of the measured hexagonal cell whose centre is
// nearest to its own; of equally near ones, the one with the lower index.
// The result has its neighbour misorientations and is Complete; phases,
// acquisition values, source columns and file name are kept. A map on a
// square grid comes back unchanged. `threads`: as LoadOptions::threads.
TEBSDMap ResampledToSquare(const TEBSDMap& hex, int threads = 0);

}  // namespace tavrel
