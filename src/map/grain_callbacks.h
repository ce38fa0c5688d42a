// Callback interfaces of grain detection. One object may implement both.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

// Grain number of every pixel; 0 for a pixel in no grain.
using TGrainID = std::vector<int32_t>;

// Called for every pixel that joins a grain, the seed first, then in
// breadth-first order.
class TDoOnGrain {
 public:
  virtual ~TDoOnGrain() = default;
  virtual void OnGrain(int32_t X, int32_t Y, int32_t Grain) = 0;
};

// Called once for every pixel edge between two grains, from the side of the
// grain with the larger number: (X1, Y1) is in grain Grain, (X2, Y2) in an
// earlier grain. Kind: 1 above, 2 right, 3 below, 4 left; with six-neighbour
// detection on a hexagonal grid also 5, the other cell of the row above, and
// 6, the other cell of the row below (map/hex_neighbours.h).
class TDoAtBoundary {
 public:
  virtual ~TDoAtBoundary() = default;
  virtual void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                          int32_t Grain) = 0;
};

}  // namespace tavrel
