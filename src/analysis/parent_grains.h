// Parent grains: twins merged into the grains they grew in.
//
// Two adjacent grains of the same phase are twin-related when the
// misorientation between their mean orientations (those of the grain
// statistics) is, by the classification of boundary segments, sigma3 (cubic)
// or twin-10-12 (hexagonal 6/mmm). Parents are the connected components of
// that relation, numbered 1..p in the order of the smallest grain number they
// hold; grains keep their numbers. Adjacent means sharing a pair of side
// neighbours; grain 0 is nobody's neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/grain_statistics.h"
#include "base/text_sink.h"
#include "map/ebsd_map.h"
#include "map/grain_callbacks.h"

namespace tavrel::analysis {

struct TParentRow {
  int32_t parent = 0;
  int32_t phase = 0;   // that of its grains (0: none)
  int32_t grains = 0;  // members
  int64_t pixels = 0;
  double areaUm2 = 0, ecdUm = 0;
  double xUm = 0, yUm = 0;  // centroid of the member pixels
  bool touchesEdge = false;
};

// Summary figures of the parents of one phase, or of all.
struct TParentSummary {
  int64_t parents = 0;
  int64_t parentsCounted = 0;        // by the grains' --min-pixels / --exclude-edge rules
  double meanParentEcdUm = 0;        // over the counted parents; NaN when none
  double astmGParents = 0;           // G over the counted parents; NaN when none
  double twinnedParentFraction = 0;  // parents of two grains or more / parents; NaN when none
  // Area of the member grains other than the largest of their parent (ties
  // to the smaller number) / area of all grains with a phase; NaN when none.
  double twinAreaFraction = 0;
};

struct TParentFigures {
  std::vector<TParentSummary> phases;  // phases[k]: phase number k + 1
  TParentSummary total;
};

class TParentGrains {
 public:
  // Parents of the grains of `stats`, computed on `map` and `grainID` (the
  // numbers the statistics were computed on).
  TParentGrains(const TEBSDMap& map, const TGrainID& grainID, const TGrainStatistics& stats);

  int32_t Parents() const { return parents_; }
  // The parent of grain g (1..Grains()); 0 for 0.
  int32_t ParentOf(int32_t g) const { return parentOf_[static_cast<size_t>(g)]; }
  const std::vector<int32_t>& ParentOfGrain() const { return parentOf_; }
  const std::vector<TParentRow>& Rows() const { return rows_; }  // rows_[p - 1]
  TParentFigures Figures() const { return figures_; }

 private:
  int32_t parents_ = 0;
  std::vector<int32_t> parentOf_;
  std::vector<TParentRow> rows_;
  TParentFigures figures_;
};

// "parent,phase,grains,pixels,area_um2,ecd_um,x_um,y_um,touches_edge".
void WriteParentTable(const TParentGrains& parents, TTextSink& sink);

// The parent of every pixel (0: in no grain), one per line in row order.
void WriteParentIds(const TParentGrains& parents, const TGrainID& grainID, TTextSink& sink);

}  // namespace tavrel::analysis
