// Grain detection over the six neighbours of a hexagonal grid
// (map/hex_neighbours.h): a pixel joins each neighbour of its phase whose
// misorientation is below the detection angle. There is no closing stage.
#pragma once

#include "base/progress.h"
#include "grains/detection_state.h"
#include "grains/flood_fill.h"
#include "map/ebsd_map.h"
#include "map/grain_callbacks.h"

namespace tavrel::grains {

// Segments the map of `s` (set up by the driver: grid, arrays, MisAngle,
// GrainID all 0, counter 0) seeding in row order, as the four-neighbour
// final segmentation does. Boundary callbacks name the neighbour's direction
// with the kinds of map/hex_neighbours.h (5 and 6 for the pairs with no
// stored angle). The filled last cell of a short row joins no fill; it takes
// its left neighbour's grain number (announced with OnGrain when not 0) when
// the row's seeding reaches it.
void HexSegmentation(const TEBSDMap& map, TDetectionState& s, TFillQueue& queue,
                     TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary,
                     const TProgress& progress);

}  // namespace tavrel::grains
