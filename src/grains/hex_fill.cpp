#include "grains/hex_fill.h"

#include <cmath>
#include <cstdint>

#include "base/platform.h"
#include "map/hex_neighbours.h"

namespace tavrel::grains {

namespace {

// The join test of a pair with no stored angle, MisorientationAngle below
// the detection angle, without the arccos where the largest scalar part lies
// clearly on one side of cos(angle / 2).
struct TJoinTest {
  explicit TJoinTest(double angle)
      : misAngle(angle), fast(angle > 0), cosHalf(std::cos(angle / 2)) {}
  double misAngle;
  bool fast;       // the shortcut holds for angles above 0
  double cosHalf;  // scalar parts above it are rotations below the angle
};

// MisorientationAngle(Q1, Q2, laue), or where the scalar part decides, 0 for
// a pair below the detection angle and the detection angle for one that is
// not: the same answer to "below the detection angle?".
inline double DiagonalAngle(const TQuat& Q1, const TQuat& Q2, int32_t laue, const TJoinTest& t) {
  if (t.fast) {
    TQuat inv = Q2;
    QuatInverse(inv);
    TQuat d;
    QuatMultiply(inv, Q1, d);
    const double a =
        LaueMaxScalar(std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3]), laue);
    if (a > t.cosHalf + 1e-9) return 0.0;
    if (a < t.cosHalf - 1e-9) return t.misAngle;
  }
  return MisorientationAngle(Q1, Q2, laue);
}

// One region grown breadth-first from (seedX, seedY) over six neighbours.
void HexFill(const TEBSDMap& map, const THexGrid& grid, TDetectionState& s, TFillQueue& queue,
             int32_t seedX, int32_t seedY, TDoOnGrain& onGrain, TDoAtBoundary& atBoundary) {
  const int32_t X = s.XCells;
  const int32_t grain = s.counter;
  const int32_t phase = s.seedPhase;
  const double misAngle = s.MisAngle;
  int32_t* const grainID = s.GrainID;
  const int32_t* const phaseID = s.PhaseID;
  const double* const misL = s.MisL;
  const double* const misT = s.MisT;
  const TQuat* const G = map.G.data();
  const int32_t laue = map.LaueOf(phase);
  const TJoinTest test(misAngle);

  auto takeIn = [&](int32_t x, int32_t y, int64_t idx) {
    queue.Push(x, y);
    grainID[idx] = grain;
    onGrain.OnGrain(x, y, grain);
  };

  queue.Clear();
  takeIn(seedX, seedY, seedX + static_cast<int64_t>(seedY) * X);
  uint32_t untilCancelCheck = 4096;
  while (!queue.Empty()) {
    PumpMessages();
    if (--untilCancelCheck == 0) {
      untilCancelCheck = 4096;
      CheckCancel(s.cancel);
    }
    const TFillQueue::Pos q = queue.Pop();
    const int32_t x = q.x, y = q.y;
    const int64_t p = x + static_cast<int64_t>(y) * X;
    // Inlined: one call per neighbour costs a third of the fill.
    grid.ForEachNeighbour(
        x, y, [&](int32_t nx, int32_t ny, int32_t kind) __attribute__((always_inline)) {
          const int64_t n = nx + static_cast<int64_t>(ny) * X;
          const int32_t g = grainID[n];
          if (g == 0) {
            if (phaseID[n] != phase) return;
            double angle;
            switch (kind) {
              case kHexBelow:
                angle = misT[n];
                break;
              case kHexAbove:
                angle = misT[p];
                break;
              case kHexRight:
                angle = misL[n];
                break;
              case kHexLeft:
                angle = misL[p];
                break;
              default:
                // As loading computes the stored angles: -1 for a phase number
                // that names no phase of the map.
                angle =
                    laue > 0 ? DiagonalAngle(G[n > p ? n : p], G[n > p ? p : n], laue, test) : -1.0;
                break;
            }
            if (!(angle < misAngle)) return;
            takeIn(nx, ny, n);
          } else if (g != grain) {
            atBoundary.AtBoundary(x, y, nx, ny, kind, grain);
          }
        });
  }
}

}  // namespace

void HexSegmentation(const TEBSDMap& map, TDetectionState& s, TFillQueue& queue,
                     TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary,
                     const TProgress& progress) {
  const THexGrid grid(map);
  const int32_t X = s.XCells, Y = s.YCells;
  ProgressTicker ticker(progress.handle, Y, 10, 90, 1);  // as the four-neighbour fill
  int64_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    ticker.At(y + 1);
    PumpMessages();
    CheckCancel(progress.cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      if (grid.Filled(x, y)) {
        // Row order: its left neighbour has its number already.
        const int32_t g = x > 0 ? s.GrainID[i - 1] : 0;
        if (g > 0) {
          s.GrainID[i] = g;
          DoOnGrains.OnGrain(x, y, g);
        }
        continue;
      }
      // A pixel of phase 0 or a negative phase number never starts or joins
      // a grain.
      if (s.GrainID[i] != 0 || s.PhaseID[i] <= 0) continue;
      s.seedPhase = s.PhaseID[i];
      ++s.counter;
      HexFill(map, grid, s, queue, x, y, DoOnGrains, DoAtBoundary);
    }
  }
}

}  // namespace tavrel::grains
