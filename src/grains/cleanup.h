// Cleaning a segmentation, in this order, each step only when asked:
// quality thresholds (before detection: pixels below a threshold become
// unindexed), then after detection the fill of pixels in no grain and the
// merging of small grains into their neighbours. (Merging twins into parent
// grains needs the grains' mean orientations: analysis/parent_grains.h.)
//
// "Neighbour" is one of the four side neighbours of the stored grid, as
// detection uses them; after six-neighbour detection on a hexagonal grid,
// one of the six of map/hex_neighbours.h. Every step is serial, runs on flat arrays and gives
// the same result on any machine.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "map/ebsd_map.h"
#include "map/grain_callbacks.h"
#include "map/hex_neighbours.h"
#include "map/map_io.h"

namespace tavrel::grains {

struct TCleanupOptions {
  std::optional<double> minCi;       // pixels with a confidence index below it
  std::optional<double> maxMadDeg;   // pixels with a mean angular deviation above it (degrees)
  std::optional<double> minQuality;  // pixels with a quality below it, as loaded
  bool fill = false;                 // give pixels in no grain a grain
  int32_t minGrain = 0;              // merge grains below this many pixels (off below 2)
  bool mergeTwins = false;           // label parent grains (analysis/parent_grains.h)

  bool AnyThreshold() const { return minCi || maxMadDeg || minQuality; }
};

// What the cleanup did.
struct TCleanupStats {
  int64_t pixelsThresholded = 0;  // pixels with a phase other than 0 a threshold removed
  int64_t pixelsFilled = 0;
  int32_t grainsMergedSmall = 0;
  int32_t grainsBeforeCleanup = 0;  // the detection's count on the thresholded map
  int32_t grains = 0;               // after fill and small grains
};

// A threshold on a quality field the map does not have.
class TThresholdRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Asks the loader to keep the quality fields the thresholds compare (the
// confidence index, the mean angular deviation, the image quality as read or
// the band contrast); with `every`, when any threshold is given, all of them
// (to name what a map has).
void RequestThresholdFields(LoadOptions& load, const TCleanupOptions& options, bool every = false);

// The quality fields `map` holds, for messages: "confidence index (--min-ci),
// band contrast (--min-quality)"; "none" when it has none.
std::string QualityFieldsOf(const TEBSDMap& map);

// Makes every pixel that a threshold removes unindexed (phase 0) and updates
// the neighbour misorientations around it as a load would compute them.
// Comparisons are strict: a value equal to the threshold stays. The quality
// is IQ where the map holds it (ANG files: the value as read), else the band
// contrast. Returns the pixels with a phase other than 0 that were removed.
// Raises TThresholdRefused, naming the fields the map has, when a threshold
// asks for a field the map lacks.
int64_t ApplyQualityThresholds(TEBSDMap& map, const TCleanupOptions& options);

// Gives pixels in no grain (0 or below) a grain by rounds of dilation: in a
// round every such pixel with a neighbour in a grain takes the number held by
// most of those neighbours, ties to the smallest; a round's changes take
// effect together at its end; rounds repeat until one changes nothing.
// Returns the pixels filled.
int64_t FillUnassigned(int32_t xcells, int32_t ycells, TGrainID& grainID);
// The same over the six neighbours of a hexagonal grid; the filled cells of
// short rows, nobody's neighbours, then take their left neighbour's number.
int64_t FillUnassigned(const THexGrid& grid, TGrainID& grainID);

// Merges grains of fewer than minGrain pixels: repeatedly the grain with the
// fewest pixels (ties to the smallest number) among those below minGrain
// that have an adjacent grain goes to the adjacent grain with which it shares
// the most neighbour pairs (ties to the one with more pixels, then to the
// smaller number); counts update at once. An isolated small grain stays.
// Then the grains are renumbered 1..n in the order of their numbers. Grain
// numbers must be at most the number of pixels; grain 0 is never a
// neighbour. Returns the grains merged away; `grains`, when given, receives n.
int32_t MergeSmallGrains(int32_t xcells, int32_t ycells, TGrainID& grainID, int32_t minGrain,
                         int32_t* grains = nullptr);
// The same over the six neighbours of a hexagonal grid (a filled cell of a
// short row goes with its left neighbour's grain).
int32_t MergeSmallGrains(const THexGrid& grid, TGrainID& grainID, int32_t minGrain,
                         int32_t* grains = nullptr);

// Fill and small grains on a detection's numbers (`detected`: its count),
// filling `stats` (all but pixelsThresholded); `connectivity` is the
// detection's (6: the six neighbours of a hexagonal grid).
void CleanSegmentation(const TEBSDMap& map, TGrainID& grainID, int32_t detected,
                       const TCleanupOptions& options, TCleanupStats& stats,
                       int32_t connectivity = 4);

}  // namespace tavrel::grains
