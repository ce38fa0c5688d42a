/*
 * Runs detection, cleanup, statistics and the table writers in one pass over a loaded map,
 * stopping before anything is written when the map is incomplete or detection fails. The grain
 * numbers in grainID flow from detection through CleanSegmentation into TGrainStatistics, which
 * also writes the boundary and KAM streams while it is built. The parent grains, when asked for,
 * are derived from those statistics and feed the grain table, the summary and the parent table.
 */
#include "jobs/grain_stats_job.h"

#include "analysis/parent_grains.h"
#include "base/messages.h"
#include "base/platform.h"
#include "grains/boundary_marks.h"
#include "grains/cleanup.h"
#include "grains/detection.h"

namespace tavrel {

std::optional<analysis::TGrainStatistics> RunGrainStatistics(
    const TEBSDMap& map, const analysis::TSummarySettings& settings,
    const TGrainStatsOutputs& outputs, const TProgress& progress) {
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return std::nullopt;
  }
  TGrainID grainID;
  TNoCallbacks none;
  grains::TDetectStats detected;
  grains::TDetectOptions detection;
  detection.connectivity = settings.options.connectivity;
  detection.threads = 0;
  detection.callbacksInAnyOrder = true;
  // Both angles are converted from degrees here. TNoCallbacks serves as both callbacks because
  // only the grain numbers are kept.
  if (!grains::RunGrainDetection(map, settings.angleDeg * kDegToRad, settings.closeDeg * kDegToRad,
                                 grainID, none, none, progress, detection, &detected))
    return std::nullopt;
  grains::TCleanupStats cleaned;
  // Runs on detected.grains and rewrites grainID in place, so the statistics below see the cleaned
  // grains.
  grains::CleanSegmentation(map, grainID, detected.grains, settings.cleanup, cleaned,
                            settings.options.connectivity);

  std::optional<analysis::TGrainStatistics> stats;
  stats.emplace(map, grainID, settings.options,
                analysis::TStatsStreams{outputs.boundaries, outputs.kam});
  std::optional<analysis::TParentGrains> parents;
  if (settings.cleanup.mergeTwins) parents.emplace(map, grainID, *stats);
  const analysis::TParentGrains* p = parents ? &*parents : nullptr;
  if (outputs.grains) analysis::WriteGrainTable(*stats, *outputs.grains, p);
  if (outputs.summary) {
    const std::optional<analysis::TParentFigures> figures =
        p ? std::optional(p->Figures()) : std::nullopt;
    analysis::WriteSummaryJson(stats->Summary(), settings, *outputs.summary,
                               figures ? &*figures : nullptr);
  }
  // Without mergeTwins there are no parents, and the parent table is not written even when its
  // sink is given.
  if (outputs.parents && p) analysis::WriteParentTable(*p, *outputs.parents);
  return stats;
}

}  // namespace tavrel
