// Grain detection with its options and counters; TEBSDMap::DetectGrain is
// RunGrainDetection with the defaults.
#pragma once

#include <cstdint>
#include <string>

#include "base/progress.h"
#include "map/grain_callbacks.h"

namespace tavrel {
class TEBSDMap;
}

namespace tavrel::grains {

struct TDetectOptions {
  // Start every closing search from newly initialised per-node arrays and
  // walk the open-boundary list in its fallback, instead of resetting only
  // what the previous search touched. Same results, much slower; for tests.
  bool freshSearchState = false;
  // 4: the stored-grid rule, each pixel compared with its left and upper
  // neighbour in the stored array (on a hexagonal grid too). 6: on a
  // hexagonal grid, all six neighbours (grains/hex_fill.h), with no closing
  // stage.
  int32_t connectivity = 4;
  // Threads of the fills, as ResolveThreads takes them (0: the default). With
  // more than one, the fill before the closing is labelled in bands of rows
  // on all of them (the closing itself runs on one), and so is the final
  // fill when callbacksInAnyOrder. The grain numbers, closed edges and the
  // callbacks made are those of one thread.
  int threads = 1;
  // The callbacks' results do not depend on the order of the calls: the
  // final fill may then make them in row order rather than in its fill order
  // (same calls, same arguments). Set it unless a caller lists the calls.
  bool callbacksInAnyOrder = false;
};

struct TDetectStats {
  int32_t provisionalRegions = 0;
  int64_t openBoundaries = 0;
  int64_t searches = 0;        // open boundaries not closed before their turn
  int64_t fallbacks = 0;       // searches in which a side found no boundary node
  int64_t nodesSettled = 0;    // nodes expanded by all searches together
  int64_t nodesTouched = 0;    // per-node entries reset between searches
  size_t peakHeapEntries = 0;  // most entries waiting in the heap at once
  size_t peakFillQueue = 0;    // slots of the fill queue at the end
  size_t nodeRecordBytes = 0;  // per-node records of the closing search
  int32_t grains = 0;
  std::string failure;     // why the failure guard ended detection ("" when it did not)
  bool cancelled = false;  // the cancel flag stopped it
};

// Segments `map` into grains (see TEBSDMap::DetectGrain), posting progress
// to progress.handle. Returns false when the failure guard caught an error;
// the message "error in grain detection at grain ID<n>" has then been shown.
// Returns false, quietly, when progress.cancel stopped it: detection checks
// it at every row of a segmentation, every open boundary and between the
// stages; GrainID and what the callbacks were given are then partial.
// Raises std::invalid_argument, before detecting, for a connectivity other
// than 4 or 6, for 6 on a square grid and for 6 with MisComplAngle below
// MisAngle (closing follows the four-neighbour rule).
bool RunGrainDetection(const TEBSDMap& map, double MisAngle, double MisComplAngle,
                       TGrainID& GrainID, TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary,
                       const TProgress& progress, const TDetectOptions& options = {},
                       TDetectStats* stats = nullptr);

// The checks of RunGrainDetection on the connectivity, for callers that
// refuse before loading more: raises std::invalid_argument as it does.
void CheckConnectivity(const TEBSDMap& map, double MisAngle, double MisComplAngle,
                       int32_t connectivity);

}  // namespace tavrel::grains
