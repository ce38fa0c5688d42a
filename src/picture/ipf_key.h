// The colour key of inverse pole figure colours: the fundamental sector of a
// Laue group in stereographic projection, filled with its colours on a white
// background, outlined in black and labelled at its corners.
#pragma once

#include <cstdint>
#include <vector>

#include "map/phase.h"
#include "picture/rgb.h"

namespace tavrel {

// A point of the key image in pixel coordinates (x to the right, y down;
// pixel (i, j) covers [i, i + 1) x [j, j + 1)).
struct KeyPoint {
  double x = 0;
  double y = 0;
};

struct IpfKey {
  RgbImage image;
  KeyPoint red, green, blue;  // the sector's corners: [001] and the two others
};

// The key of Laue group 1..11 (an empty image for any other number). The
// sector is drawn with [001] at the corner its green edge runs right from,
// the blue corner counter-clockwise, `sectorSize` pixels across where it is
// widest (at least 40); labels and lines grow with the size.
IpfKey RenderIpfKey(int32_t laueGroup, int32_t sectorSize = 256);

// The keys of the phases of a map side by side: one per Laue group 1..11
// among them, in the order of the phases, with the names of its phases
// underneath. An empty image when no phase has such a group.
RgbImage RenderPhaseKeys(const std::vector<TPhase>& phases, int32_t sectorSize = 200);

}  // namespace tavrel
