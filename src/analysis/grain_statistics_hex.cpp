// The first walk of the grain statistics on a hexagonal grid: boundary
// segments and grain neighbours over the six neighbours of
// map/hex_neighbours.h, KAM over six or four of them by the detection's
// connectivity.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "map/hex_neighbours.h"
#include "orientation/misorientation.h"

namespace tavrel::analysis {

void TGrainStatistics::WalkHexPixels(const TEBSDMap& map, const int32_t* grainID,
                                     const TStatsStreams& streams) {
  const int32_t X = map.XCells, Y = map.YCells, P = phases_;
  const size_t slots = static_cast<size_t>(grains_) + 1;
  sums_.assign(slots, Sums{});
  phaseCount_.assign(slots * static_cast<size_t>(P), 0);
  segments_.assign(static_cast<size_t>(P + 1) * kBoundaryClassCount * 2, 0);
  angles_.assign(static_cast<size_t>(P + 1) * kAngleBins * 2, 0);
  // The distinct pairs of neighbouring grains, sorted and made unique at the
  // end; a run along one boundary is noted once.
  std::vector<uint64_t> pairs;
  uint64_t lastPair = 0;

  const THexGrid grid(map);
  const int32_t* const phase = map.PhaseID.data();
  const double* const misL = map.MisL.data();
  const double* const misT = map.MisT.data();
  const double kamMax = options_.kamMaxDeg * kDegToRad;
  const bool kamSix = options_.connectivity == 6;
  const TBoundaryClassifier classifier(map);

  std::optional<TKamTableWriter> kamOut;
  std::optional<TSegmentTableWriter> segOut;
  if (streams.kam) kamOut.emplace(*streams.kam);
  const double side = map.stepX / std::sqrt(3.0);
  if (streams.boundaries) segOut.emplace(*streams.boundaries, side, side);

  // The segment between pixel i (x, y) in grain g and its later neighbour j
  // (nx, ny) in grain h, g != h; 0 for no grain (then of class unindexed,
  // counted in the total only).
  auto segment = [&](int64_t i, int32_t x, int32_t y, int32_t g, int64_t j, int32_t nx, int32_t ny,
                     int32_t h, int32_t kind) {
    const double angle = HexNeighbourAngle(map, i, j, kind);
    const bool edgeOfNoGrain = g == 0 || h == 0;
    const TBoundaryClass c =
        edgeOfNoGrain ? TBoundaryClass::kUnindexed : classifier.Classify(i, j, angle);
    const int32_t p = phase[i];
    const size_t cls = static_cast<size_t>(c);
    ++segments_[cls * 2];
    if (!edgeOfNoGrain && p == phase[j] && classifier.Indexed(p)) {
      ++segments_[(static_cast<size_t>(p) * kBoundaryClassCount + cls) * 2];
      const int32_t bin = std::clamp(static_cast<int32_t>(angle * kRadToDeg), 0, kAngleBins - 1);
      ++angles_[(static_cast<size_t>(p) * kAngleBins + static_cast<size_t>(bin)) * 2];
    }
    if (!edgeOfNoGrain) {
      const int32_t a = std::min(g, h), b = std::max(g, h);
      const uint64_t key = static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b);
      if (key != lastPair) pairs.push_back(key), lastPair = key;
    }
    if (segOut) segOut->Pair(x, y, nx, ny, g, h, angle, c);
  };

  int64_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    const int32_t shift = y & 1;
    const bool edgeRow = y == 0 || y == Y - 1;
    for (int32_t x = 0; x < X; ++x, ++i) {
      const int32_t g = grainID[i];
      const int32_t p = phase[i];
      const bool indexed = classifier.Indexed(p);

      // KAM: the misorientations to the neighbours of the detection's rule
      // (the stored four, or the six; a filled cell has none of the six).
      double kamDeg = -1;
      if (indexed) {
        double sum = 0;
        int32_t count = 0;
        if (kamSix) {
          grid.ForEachNeighbour(x, y, [&](int32_t nx, int32_t ny, int32_t kind) {
            const double a = HexNeighbourAngle(map, i, nx + static_cast<int64_t>(ny) * X, kind);
            if (a >= 0 && a < kamMax) sum += a, ++count;
          });
        } else {
          TakeStoredKam(misL, misT, i, x, y, X, Y, kamMax, sum, count);
        }
        if (count > 0) kamDeg = sum / count * kRadToDeg;
      }
      if (kamOut) kamOut->Row(i, kamDeg);

      const int32_t own = g > 0 ? g : 0;
      grid.ForEachLaterNeighbour(x, y, [&](int32_t nx, int32_t ny, int32_t kind) {
        const int64_t j = nx + static_cast<int64_t>(ny) * X;
        const int32_t h = grainID[j] > 0 ? grainID[j] : 0;
        if (h != own) segment(i, x, y, own, j, nx, ny, h, kind);
      });
      if (g <= 0) {
        ++unassigned_;
        continue;
      }
      AddPixel(g, p, indexed, 2 * x + shift, y, edgeRow || x == 0 || x == X - 1, kamDeg);
    }
  }
  if (kamOut) kamOut->Flush();
  if (segOut) segOut->Flush();

  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  neighbours_.assign(slots, 0);
  for (const uint64_t k : pairs) {
    ++neighbours_[static_cast<size_t>(k >> 32)];
    ++neighbours_[static_cast<size_t>(k & 0xffffffffu)];
  }

  ChoosePhases();
}

}  // namespace tavrel::analysis
