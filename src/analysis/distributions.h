// The distributions a map's grains are summed up by: the misorientation
// angles of the boundaries, per phase, against those of randomly oriented
// crystals of the phase's Laue group, and the grain sizes (equivalent circle
// diameters) in logarithmic bins.
//
// The random ("uncorrelated") angle distribution is computed, not sampled.
// The misorientation of two random orientations is a uniformly random
// rotation; its disorientation angle is the angle of the symmetric
// equivalent nearest to the identity. Rotations by w about the axes n have
// the density N (1 - cos w) / pi over w (N the number of proper rotations of
// the group) times A(w), the fraction of axes for which that rotation lies
// in the fundamental zone: in Rodrigues space (rho = n tan(w/2)) the slabs
// |rho . a| <= tan(alpha/4) of the group's rotations by alpha about a. A(w)
// is integrated over the sphere of axes row by row in the polar angle, the
// arcs each slab removes from a row being found exactly, and the density is
// integrated over each 1-degree bin on a fine grid: every bin within 0.1 %
// of the exact value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/grain_statistics.h"
#include "base/text_sink.h"
#include "map/ebsd_map.h"

namespace tavrel::analysis {

// The fraction of random misorientations of Laue group 1..11 in each
// 1-degree bin (kAngleBins values summing to 1; bins past the group's
// largest disorientation are 0). Computed once per group and kept;
// thread-safe. Raises std::invalid_argument for any other group.
const std::vector<double>& RandomMisorientation(int32_t laue);

// The fraction of rotations by `omegaRad` (0 to pi) about all axes that lie
// in the fundamental zone of Laue group 1..11: A(w) above.
double FundamentalZoneFraction(int32_t laue, double omegaRad);

// The boundary misorientation angles of one phase: the lengths of the
// boundary segments between two of its pixels (in different grains), by
// angle, and the random distribution of its Laue group.
struct TMisorientationDistribution {
  int32_t phase = 0;
  std::string name;
  int32_t laue = 0;
  std::vector<double> lengthUm;  // [bin], kAngleBins
  double totalUm = 0;
  std::vector<double> random;  // [bin]; empty when the phase has no Laue group 1..11
  int32_t bins = 0;            // bins shown: up to the last with length or random fraction
  double Fraction(int32_t bin) const;
};

// One per phase of the map, in phase order.
std::vector<TMisorientationDistribution> MisorientationDistributions(const TEBSDMap& map,
                                                                     const TGrainStatistics& stats);

// The grain sizes of one phase: the grains the summary counts (see
// TGrainStatsOptions), by equivalent circle diameter in bins of a tenth of a
// decade (edges 10^(k/10) µm).
struct TGrainSizeBin {
  double fromUm = 0, toUm = 0;
  int64_t count = 0;
  double areaUm2 = 0;
  double numberFraction = 0, areaFraction = 0;
};
struct TGrainSizeDistribution {
  int32_t phase = 0;
  std::string name;
  std::vector<TGrainSizeBin> bins;  // from the smallest grain's bin to the largest's
  TPhaseSummary summary;            // its mean ECDs, ASTM G, counts
};
std::vector<TGrainSizeDistribution> GrainSizeDistributions(const TEBSDMap& map,
                                                           const TGrainStatistics& stats);

// "phase\tangle_from_deg\tangle_to_deg\tlength_um\tfraction\trandom_fraction":
// one row per phase and shown bin (random_fraction empty without a Laue
// group; fraction empty for a phase without boundaries).
void WriteMisorientationTsv(const std::vector<TMisorientationDistribution>& d, TTextSink& sink);
// "phase\tecd_from_um\tecd_to_um\tcount\tnumber_fraction\tarea_fraction".
void WriteGrainSizeTsv(const std::vector<TGrainSizeDistribution>& d, TTextSink& sink);

}  // namespace tavrel::analysis
