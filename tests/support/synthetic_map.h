// Realistic synthetic EBSD maps for benchmarks and whole-program runs:
// Voronoi grains of one cubic phase with random orientations, small in-grain
// noise, scattered unindexed points, and optionally open boundaries (a high
// misorientation along a ray that ends inside a grain, the orientation
// turning gradually around its tip) and low-angle sub-boundaries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "map/ebsd_map.h"
#include "orientation/quat.h"

namespace tavrel::bench {

struct SyntheticOptions {
  int32_t pixelsPerGrain = 330;       // ~3000 grains per million pixels
  double noiseDeg = 0.15;             // in-grain scatter per pixel
  double unindexedFraction = 0.02;    // isolated unindexed points
  double openBoundaryFraction = 0.0;  // grains with an open boundary
  double openBoundaryDeg = 15.0;      // jump across the open boundary
  double subBoundaryFraction = 0.0;   // grains with a low-angle sub-boundary
  double subBoundaryDeg = 1.5;
  uint64_t seed = 1;
};

struct SyntheticMap {
  int32_t nx = 0, ny = 0;
  std::vector<int32_t> phase;  // 1 indexed, 0 unindexed
  std::vector<TEulAng> euler;  // radians; unindexed points hold 4*pi, 4*pi, 4*pi
  std::vector<float> iq;       // image quality, 0 .. 4000
};

SyntheticMap MakeSyntheticMap(int32_t nx, int32_t ny, const SyntheticOptions& options);

// The same map row by row, for maps too large to hold (the map generator
// streams its output): rows must be asked for in order, from 0.
class SyntheticRows {
 public:
  SyntheticRows(int32_t nx, int32_t ny, const SyntheticOptions& options);
  ~SyntheticRows();
  // Fills nx entries of each array with row y.
  void Row(int32_t y, int32_t* phase, TEulAng* euler, float* iq);

 private:
  struct State;
  int32_t nx_;
  SyntheticOptions o_;
  std::unique_ptr<State> s_;
};

// Options with open boundaries and sub-boundaries in a third of the grains each.
SyntheticOptions WithOpenBoundaries(SyntheticOptions options = {});

// Loads the synthetic map into `map` as a reader would (one cubic phase named
// "Nickel", orientations from the Euler angles, band contrast from the image
// quality, neighbour misorientations) without touching the disk.
void FillMap(TEBSDMap& map, const SyntheticMap& s);

}  // namespace tavrel::bench
