// The distributions job behind `tavrel-cli distributions`: the grains
// detected and cleaned as `grains` does, then the boundary misorientation
// angle distribution per phase with its random curve and the grain-size
// distribution, each as a TSV table and a plot (PNG, SVG or PDF).
#pragma once

#include <string>
#include <vector>

#include "analysis/distributions.h"
#include "analysis/grain_tables.h"
#include "base/progress.h"
#include "map/ebsd_map.h"
#include "picture/figure.h"

namespace tavrel {

struct DistributionsJob {
  analysis::TSummarySettings settings;
  // PREFIX_misorientation.tsv, PREFIX_grain_size.tsv and the two plots
  // PREFIX_misorientation.EXT, PREFIX_grain_size.EXT.
  std::string prefix;
  FigureFormat format = FigureFormat::kPng;
};

// The four files `job` writes, in the order above.
std::vector<std::string> DistributionsOutputs(const DistributionsJob& job);

struct DistributionsOutcome {
  bool done = false;  // false: refused, or detection failed; a message was shown
  int32_t grains = 0;
  std::vector<analysis::TMisorientationDistribution> misorientation;
  std::vector<analysis::TGrainSizeDistribution> grainSize;
};

// Computes the distributions of `map` (detection, cleanup and statistics as
// RunGrainStatistics) without writing anything.
DistributionsOutcome ComputeDistributions(const TEBSDMap& map,
                                          const analysis::TSummarySettings& settings,
                                          const TProgress& progress);

// Computes and writes them: the tables, then the plots, each file replacing
// its target only once it is complete. Raises FileError, std::runtime_error
// from cairo.
DistributionsOutcome RunDistributions(const TEBSDMap& map, const DistributionsJob& job,
                                      const TProgress& progress);

}  // namespace tavrel
