// Statistics of the grains of a segmented map: one row per grain (size,
// centroid, phase, mean orientation and its spread, neighbours, KAM), the
// boundary segments between grains by class, and a summary per phase.
//
// The map is walked in row order, four times, with flat arrays indexed by
// grain number: (1) pixel counts, phases, centroids, edge flags, KAM and the
// boundary segments (streamed to the tables as they are met); (2, 3) the two
// passes of each grain's mean orientation; (4) its orientation spread.
// Nothing is allocated per pixel. Memory beyond the map and the grain
// numbers is per grain: at most about 150 to 190 bytes + 4 bytes per phase
// while computing (the neighbour-pair set of the first walk, 64 to 128
// bytes, and the mean sums of the next two, 64 bytes, are dropped when done),
// 90 + 4 per phase kept for the rows.
//
// Lengths and positions are in the map's step unit, taken to be µm; angles
// come out in degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/boundary_class.h"
#include "base/text_sink.h"
#include "map/ebsd_map.h"
#include "map/grain_callbacks.h"
#include "orientation/quat.h"

namespace tavrel::analysis {

// The boundaries' misorientation angles are counted in 1-degree bins from 0
// to 180 degrees.
inline constexpr int32_t kAngleBins = 180;

struct TGrainStatsOptions {
  // KAM averages the misorientations to neighbours strictly below this
  // (degrees).
  double kamMaxDeg = 5;
  // The summary's figures count grains with an indexed pixel and at least
  // this many pixels ...
  int64_t minPixels = 1;
  // ... and, when set, not touching the map edge.
  bool excludeEdge = false;
  // The detection's connectivity: 6 (hexagonal grids) takes the KAM over the
  // six neighbours of map/hex_neighbours.h; 4, over the four of the stored
  // array.
  int32_t connectivity = 4;
};

// Where the per-segment and per-pixel tables go while the map is walked
// (none when null). Rows are written in the order of the walk.
struct TStatsStreams {
  // "x1,y1,x2,y2,grain1,grain2,angle_deg,class,length_um": every pair of
  // 4-neighbours in two different grains, or of which exactly one pixel is in
  // a grain (the other's number written 0, the class unindexed), pixels in
  // row order, a pixel's right neighbour before the one below it. On a
  // hexagonal grid the pairs are those of the six neighbours
  // (map/hex_neighbours.h), a pixel's right neighbour, then its lower left,
  // then its lower right, each segment a hexagon side stepX / sqrt(3) long;
  // the filled last cell of a short row is in none.
  TTextSink* boundaries = nullptr;
  // "index<TAB>kam_deg": one row per pixel, "%.17g", empty when the pixel
  // has no KAM.
  TTextSink* kam = nullptr;
};

// One grain. A grain's orientation figures take its pixels of its own phase
// (for detected grains: all of them).
struct TGrainRow {
  int32_t grain = 0;
  int32_t phase = 0;  // most frequent phase of its indexed pixels, ties to the lower; 0: none
  int64_t pixels = 0;
  int64_t indexedPixels = 0;  // pixels whose phase is one of the map's
  double areaUm2 = 0;         // pixels * stepX * stepY
  double ecdUm = 0;           // 2 * sqrt(area / pi)
  double xUm = 0, yUm = 0;    // centroid of the cell centres (hexagonal: odd rows +stepX/2)
  bool touchesEdge = false;   // a pixel in the first or last row or column
  bool hasMean = false;       // the next four are set (the grain has a phase)
  TQuat mean{};               // mean orientation
  TEulAng eulerDeg{};         // its Bunge Euler angles in degrees
  double gosDeg = 0;          // mean misorientation of its pixels to the mean
  int32_t neighbours = 0;     // distinct grains sharing an edge with it
  bool hasKam = false;        // some pixel of the grain has a KAM
  double kamDeg = 0;          // mean KAM of those pixels
};

// Summary figures of the grains of one phase, or of all.
struct TPhaseSummary {
  int64_t grains = 0;
  int64_t grainsCounted = 0;  // see TGrainStatsOptions
  // Over the counted grains; NaN when there is none.
  double meanEcdUm = 0;
  double medianEcdUm = 0;
  double areaWeightedMeanEcdUm = 0;  // Σ area·ECD / Σ area
  double meanAreaUm2 = 0;
  double astmG = 0;  // -3.3223·log10(mean area in mm²) - 2.955
  // Segment lengths by class. A phase counts the segments between two of its
  // own pixels; the total counts all.
  double boundaryLengthUm[kBoundaryClassCount] = {};

  double BoundaryLength() const;
  // Length of the class / all lengths; NaN when there is no boundary.
  double BoundaryFraction(TBoundaryClass c) const;
  // Twin and coincidence / (high + twin and coincidence) length; NaN when both are 0.
  double TwinFraction() const;
};

struct TGrainSummary {
  std::vector<TPhaseSummary> phases;  // phases[k]: phase number k + 1
  TPhaseSummary total;
  int64_t grainsWithoutPhase = 0;  // no indexed pixel (in total.grains only)
  int64_t unassignedPixels = 0;    // grain number 0 (or below)
};

class TGrainStatistics {
 public:
  // Computes everything for `map` (Complete, its grid, phases, orientations
  // and MisL / MisT) and one grain number per pixel (as detection gives:
  // 0 or below for no grain, at most the number of pixels). Raises
  // std::invalid_argument when the grain numbers do not cover the map or one
  // exceeds the number of pixels. Errors of the streams pass.
  TGrainStatistics(const TEBSDMap& map, const TGrainID& grainID,
                   const TGrainStatsOptions& options = {}, const TStatsStreams& streams = {});

  const TGrainStatsOptions& Options() const { return options_; }

  // The highest grain number; rows exist for 1 .. Grains().
  int32_t Grains() const { return grains_; }
  TGrainRow Row(int32_t grain) const;
  TGrainSummary Summary() const;

  // Segments of a class: in total (phase 0) or between two pixels of phase p.
  int64_t Segments(int32_t phase, TBoundaryClass c) const;
  // Length of the segments between two pixels of phase p (1 and up) whose
  // misorientation angle lies in [bin, bin + 1) degrees (the last bin
  // includes 180).
  double AngleLengthUm(int32_t phase, int32_t bin) const;

 private:
  struct Sums {         // pass 1, per grain
    int64_t sumX2 = 0;  // Σ (2x + 1 on an odd row of a hexagonal grid)
    int64_t sumY = 0;
    double kamSumDeg = 0;
    int32_t pixels = 0;
    int32_t indexed = 0;
    int32_t kamCount = 0;
    int32_t edge = 0;
  };

  void WalkPixels(const TEBSDMap& map, const int32_t* grainID, const TStatsStreams& streams);
  // WalkPixels on a hexagonal grid (grain_statistics_hex.cpp).
  void WalkHexPixels(const TEBSDMap& map, const int32_t* grainID, const TStatsStreams& streams);
  void MeanOrientations(const TEBSDMap& map, const int32_t* grainID);
  double LengthOf(int32_t phase, TBoundaryClass c) const;

  // The stored angles from pixel i (x, y) to its four neighbours in the
  // stored grid that lie below kamMax (radians), added to sum and count.
  static void TakeStoredKam(const double* misL, const double* misT, int64_t i, int32_t x, int32_t y,
                            int32_t X, int32_t Y, double kamMax, double& sum, int32_t& count) {
    auto take = [&](double a) {
      if (a >= 0 && a < kamMax) sum += a, ++count;
    };
    if (x > 0) take(misL[i]);
    if (x + 1 < X) take(misL[i + 1]);
    if (y > 0) take(misT[i]);
    if (y + 1 < Y) take(misT[i + X]);
  }
  // Pixel (x, y) of phase p into the sums of its grain g (1 and up); x2 is
  // 2x, plus 1 on a shifted row; kamDeg below 0 when it has no KAM.
  void AddPixel(int32_t g, int32_t p, bool indexed, int64_t x2, int32_t y, bool edge,
                double kamDeg) {
    Sums& s = sums_[static_cast<size_t>(g)];
    ++s.pixels;
    s.sumX2 += x2;
    s.sumY += y;
    if (edge) s.edge = 1;
    if (!indexed) return;
    ++s.indexed;
    ++phaseCount_[static_cast<size_t>(g) * static_cast<size_t>(phases_) +
                  static_cast<size_t>(p - 1)];
    if (kamDeg >= 0) {
      s.kamSumDeg += kamDeg;
      ++s.kamCount;
    }
  }
  // Each grain's most frequent phase, ties to the lower number, from the
  // counts AddPixel made.
  void ChoosePhases();

  TGrainStatsOptions options_;
  int32_t grains_ = 0;
  int32_t phases_ = 0;
  double stepX_ = 0, stepY_ = 0;
  bool hexagonal_ = false;
  int64_t unassigned_ = 0;
  std::vector<Sums> sums_;           // [grain]
  std::vector<int32_t> phaseCount_;  // [grain * phases + phase - 1]
  std::vector<int32_t> phase_;       // [grain]
  std::vector<int32_t> neighbours_;  // [grain]
  std::vector<TQuat> mean_;          // [grain]; all zero when none
  std::vector<double> spread_;       // [grain]: Σ misorientation to the mean, radians
  std::vector<int64_t> segments_;    // [(phase * classes + class) * 2 + (0 right, 1 below)]
                                     // (hexagonal grids: all at 0)
  std::vector<int64_t> angles_;      // [(phase * kAngleBins + bin) * 2 + (0 right, 1 below)]
                                     // (hexagonal grids: all at 0)
};

}  // namespace tavrel::analysis
